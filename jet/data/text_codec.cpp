#include "jet/data/text_codec.h"

#include <algorithm>

#include "jet/storage/bytes.h"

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

uint32_t cp1252_char(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

int cp1252_byte(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == cp) return 0x80 + i;
  return -1;
}

bool code_page_supported(uint16_t code_page) {
  // 0 appears in some headers and columns; Access then uses the system code
  // page, which for the files we serve is Windows-1252.
  return code_page == 1252 || code_page == 0 || code_page == 28591;
}

namespace {

// Writes one code point (surrogates allowed) as WTF-8 at `p`; returns the end.
char* put_wtf8(char* p, uint32_t cp) {
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

bool high_surrogate(uint32_t u) {
  return u >= 0xD800 && u < 0xDC00;
}
bool low_surrogate(uint32_t u) {
  return u >= 0xDC00 && u < 0xE000;
}

// Writes UCS-2 units as WTF-8, pairing surrogates where they pair, into a
// buffer with room for three bytes a unit (a pair takes four).
class Ucs2Writer {
 public:
  explicit Ucs2Writer(char* p) : p_(p) {}
  void unit(uint32_t u) {
    if (high_) {
      const uint32_t h = high_;
      high_ = 0;
      if (low_surrogate(u)) {
        p_ = put_wtf8(p_, 0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00));
        return;
      }
      p_ = put_wtf8(p_, h);
    }
    if (u < 0x80) {
      *p_++ = static_cast<char>(u);
    } else if (high_surrogate(u)) {
      high_ = u;
    } else {
      p_ = put_wtf8(p_, u);
    }
  }
  char* finish() {
    if (high_) p_ = put_wtf8(p_, high_);
    high_ = 0;
    return p_;
  }

 private:
  char* p_;
  uint32_t high_ = 0;
};

// Runs `write(buffer)` (which returns the end of what it wrote) over a buffer
// of `worst` bytes and returns the text at its exact size. Short texts use
// the stack; long ones are trimmed so a value never keeps the slack.
template <class Write>
std::string with_buffer(size_t worst, Write write) {
  char small[1024];
  if (worst <= sizeof small) return std::string(small, write(small));
  std::string out(worst, '\0');
  out.resize(static_cast<size_t>(write(out.data()) - out.data()));
  if (out.size() < out.capacity() / 2) out.shrink_to_fit();
  return out;
}

}  // namespace

void append_wtf8(std::string& out, uint32_t cp) {
  char buf[4];
  out.append(buf, put_wtf8(buf, cp));
}

std::string decode_code_page(std::span<const uint8_t> bytes, uint16_t code_page) {
  const bool latin1 = code_page == 28591;
  return with_buffer(3 * bytes.size(), [&](char* p) {
    for (uint8_t b : bytes) {
      if (b < 0x80)
        *p++ = static_cast<char>(b);
      else
        p = put_wtf8(p, !latin1 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
    }
    return p;
  });
}

std::string ucs2_to_wtf8(std::span<const uint16_t> u) {
  return with_buffer(3 * u.size(), [&](char* p) {
    Ucs2Writer w(p);
    for (uint16_t unit : u) w.unit(unit);
    return w.finish();
  });
}

std::string decode_jet4_text(std::span<const uint8_t> b) {
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    // Compressed: one byte a character, until a 00 byte switches to two
    // bytes a character; each further 00 switches back.
    const Bytes body = b.subspan(2);
    if (std::all_of(body.begin(), body.end(), [](uint8_t c) { return c != 0 && c < 0x80; }))
      return std::string(body.begin(), body.end());  // plain ASCII: already UTF-8
    return with_buffer(3 * body.size(), [&](char* p) {
      Ucs2Writer w(p);
      bool compressed = true;
      size_t i = 0;
      while (i < body.size()) {
        if (body[i] == 0) {
          compressed = !compressed;
          ++i;
        } else if (compressed) {
          w.unit(body[i++]);
        } else if (body.size() - i >= 2) {
          w.unit(static_cast<uint32_t>(body[i] | (body[i + 1] << 8)));
          i += 2;
        } else {
          break;
        }
      }
      return w.finish();
    });
  }
  return with_buffer(3 * (b.size() / 2), [&](char* p) {
    Ucs2Writer w(p);
    for (size_t i = 0; i + 1 < b.size(); i += 2) w.unit(static_cast<uint32_t>(b[i] | (b[i + 1] << 8)));
    return w.finish();
  });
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
