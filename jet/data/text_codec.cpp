#include "jet/data/text_codec.h"

#include <vector>

namespace jet {
namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves
// undefined map to the C1 control of the same number, as Windows does.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool code_page_supported(uint16_t code_page) {
  // 0 appears in some headers and columns; Access then uses the system code
  // page, which for the files we serve is Windows-1252.
  return code_page == 1252 || code_page == 0 || code_page == 28591;
}

void append_wtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string decode_code_page(std::span<const uint8_t> bytes, uint16_t code_page) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  const bool latin1 = code_page == 28591;
  for (uint8_t b : bytes) {
    uint32_t cp = b;
    if (!latin1 && b >= 0x80 && b < 0xA0) cp = kCp1252High[b - 0x80];
    append_wtf8(out, cp);
  }
  return out;
}

std::string ucs2_to_wtf8(std::span<const uint16_t> u) {
  std::string out;
  out.reserve(u.size());
  for (size_t i = 0; i < u.size(); ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00u);
      ++i;
    }
    append_wtf8(out, c);
  }
  return out;
}

std::string decode_jet4_text(std::span<const uint8_t> b) {
  std::vector<uint16_t> units;
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    // Compressed: one byte a character, until a 00 byte switches to two
    // bytes a character; each further 00 switches back.
    units.reserve(b.size());
    bool compressed = true;
    size_t i = 2;
    while (i < b.size()) {
      if (b[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        units.push_back(b[i]);
        ++i;
      } else if (b.size() - i >= 2) {
        units.push_back(static_cast<uint16_t>(b[i] | (b[i + 1] << 8)));
        i += 2;
      } else {
        break;
      }
    }
  } else {
    units.reserve(b.size() / 2);
    for (size_t i = 0; i + 1 < b.size(); i += 2) units.push_back(static_cast<uint16_t>(b[i] | (b[i + 1] << 8)));
  }
  return ucs2_to_wtf8(units);
}

uint32_t next_code_point(std::string_view s, size_t& pos) {
  const auto c0 = static_cast<uint8_t>(s[pos]);
  auto cont = [&](size_t k) -> int {
    if (pos + k >= s.size()) return -1;
    auto c = static_cast<uint8_t>(s[pos + k]);
    return (c & 0xC0) == 0x80 ? (c & 0x3F) : -1;
  };
  if (c0 < 0x80) {
    ++pos;
    return c0;
  }
  if ((c0 & 0xE0) == 0xC0) {
    int a = cont(1);
    if (a >= 0) {
      pos += 2;
      return ((c0 & 0x1Fu) << 6) | static_cast<uint32_t>(a);
    }
  } else if ((c0 & 0xF0) == 0xE0) {
    int a = cont(1), b = a >= 0 ? cont(2) : -1;
    if (b >= 0) {
      pos += 3;
      return ((c0 & 0x0Fu) << 12) | (static_cast<uint32_t>(a) << 6) | static_cast<uint32_t>(b);
    }
  } else if ((c0 & 0xF8) == 0xF0) {
    int a = cont(1), b = a >= 0 ? cont(2) : -1, c = b >= 0 ? cont(3) : -1;
    if (c >= 0) {
      pos += 4;
      return ((c0 & 0x07u) << 18) | (static_cast<uint32_t>(a) << 12) | (static_cast<uint32_t>(b) << 6) |
             static_cast<uint32_t>(c);
    }
  }
  ++pos;
  return c0;
}

}  // namespace jet
