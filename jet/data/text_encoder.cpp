#include "jet/data/text_encoder.h"

#include <cstdio>

#include "jet/data/text_codec.h"
#include "jet/error.h"
#include "jet/storage/bytes.h"

namespace jet {

std::vector<uint16_t> wtf8_to_ucs2(std::string_view s) {
  std::vector<uint16_t> out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    uint32_t cp = next_code_point(s, pos);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<uint16_t>(cp));
    }
  }
  return out;
}

size_t text_units(std::string_view s) {
  size_t n = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {  // the common case, without decoding
      ++pos;
      ++n;
      continue;
    }
    n += next_code_point(s, pos) >= 0x10000 ? 2 : 1;
  }
  return n;
}

std::string encode_code_page(std::string_view s, uint16_t code_page, std::string_view what) {
  std::string out;
  out.reserve(s.size());
  const bool latin1 = code_page == 28591;
  size_t pos = 0;
  while (pos < s.size()) {
    const uint32_t cp = next_code_point(s, pos);
    const int b = latin1 ? (cp <= 0xFF ? static_cast<int>(cp) : -1) : cp1252_byte(cp);
    if (b < 0) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "U+%04X", cp);
      throw Error(ErrorCode::InvalidArgument, "",
                  std::string(what) + ": character " + buf + " has no byte in code page " +
                      std::to_string(code_page) + " (Access 97 text)");
    }
    out.push_back(static_cast<char>(b));
  }
  return out;
}

std::string encode_jet4_text(std::string_view s, bool compress) {
  // Every character takes at most one byte compressed and, UTF-8 being at
  // least one byte a character, two bytes a unit plain (a 4-byte UTF-8
  // sequence gives two units): the buffers are sized once.
  std::string out;
  if (compress) {
    // One pass writes the compressed form while it can; a character outside
    // U+0001..U+00FF falls back to plain UCS-2.
    out.resize(s.size() + 2);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    size_t n = 2, pos = 0;
    o[0] = 0xFF;
    o[1] = 0xFE;
    bool ok = true;
    while (pos < s.size()) {
      const auto c = static_cast<unsigned char>(s[pos]);
      const uint32_t cp = c < 0x80 ? (++pos, c) : next_code_point(s, pos);
      if (cp == 0 || cp > 0xFF) {
        ok = false;
        break;
      }
      o[n++] = static_cast<unsigned char>(cp);
    }
    // Two characters or fewer take no less room compressed.
    if (ok && n > 4) {
      out.resize(n);
      return out;
    }
  }
  out.resize(s.size() * 2);
  const MutableBytes o(reinterpret_cast<uint8_t*>(out.data()), out.size());
  size_t n = 0, pos = 0;
  auto put = [&](uint32_t u) {
    put_u16(o, n, static_cast<uint16_t>(u));
    n += 2;
  };
  while (pos < s.size()) {
    const auto c = static_cast<unsigned char>(s[pos]);
    const uint32_t cp = c < 0x80 ? (++pos, c) : next_code_point(s, pos);
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  out.resize(n);
  return out;
}

}  // namespace jet
