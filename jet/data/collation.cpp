#include "jet/data/collation.h"

#include <array>
#include <cstdint>

#include "jet/data/text_codec.h"

namespace jet {
namespace {

// A character's weights. Level 1 ("primary") decides first: the class and
// value below. Level 2 tells an accented letter from its base letter. Level 3
// records the characters that level 1 ignores, with their position.
enum Class : uint32_t { kBlank = 1, kPunct = 2, kDigit = 3, kLatin = 4, kOther = 5 };

constexpr uint32_t primary(Class c, uint32_t value) {
  return (static_cast<uint32_t>(c) << 24) | value;
}

struct Weights {
  int count = 0;  // primaries: 0 for an ignored character, 2 for a ligature
  uint32_t primary[2] = {0, 0};
  uint32_t accent = 0;  // 0 for a plain character
};

// Base letters of U+0100..U+017F (both cases); '2' marks a ligature.
constexpr std::string_view kExtendedA =
    "aaaaaa"
    "cccccccc"
    "dddd"
    "eeeeeeeeee"
    "gggggggg"
    "hhhh"
    "iiiiiiiiii"
    "22"
    "jj"
    "kkk"
    "llllllllll"
    "nnnnnnnnn"
    "oooooo"
    "22"
    "rrrrrr"
    "ssssssss"
    "tttttt"
    "uuuuuuuuuuuu"
    "ww"
    "yyy"
    "zzzzzz"
    "s";
static_assert(kExtendedA.size() == 0x80);

// Base letters of U+00E0..U+00FF (lower case); '2' marks a ligature, '#' a
// letter of its own (thorn), '/' the division sign.
constexpr std::string_view kLatin1 = "aaaaaa2ceeeeiiiidnooooo/ouuuuy#y";
static_assert(kLatin1.size() == 0x20);

bool ignorable(uint32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == '\'' || cp == '-' || cp == 0xAD;
}

// Latin letters take the even values, so that an order's letters of its
// own fit in between: 2 * n + 1 follows letter n.
uint32_t letter(char base) {
  return primary(kLatin, 2 * static_cast<uint32_t>(base - 'a'));
}

uint32_t own_letter_weight(OwnLetter::Which w) {
  const char after = w == OwnLetter::Ch ? 'c' : w == OwnLetter::Ll ? 'l' : 'n';
  return letter(after) + 1;
}

Weights ligature(uint32_t folded) {
  Weights w;
  w.count = 2;
  w.accent = folded;
  switch (folded) {
    case 0xE6:
      w.primary[0] = letter('a'), w.primary[1] = letter('e');
      break;  // æ
    case 0xDF:
      w.primary[0] = letter('s'), w.primary[1] = letter('s');
      break;  // ß
    case 0x133:
      w.primary[0] = letter('i'), w.primary[1] = letter('j');
      break;  // ĳ
    default:
      w.primary[0] = letter('o'), w.primary[1] = letter('e');
      break;  // œ
  }
  return w;
}

Weights weigh(uint32_t cp) {
  Weights w;
  if (ignorable(cp)) return w;
  w.count = 1;
  const uint32_t f = fold_case(cp);
  if (f < 0x80) {
    if (f == ' ') {
      w.primary[0] = primary(kBlank, 0);
    } else if (f >= '0' && f <= '9') {
      w.primary[0] = primary(kDigit, f - '0');
    } else if (f >= 'a' && f <= 'z') {
      w.primary[0] = letter(static_cast<char>(f));
    } else {
      w.primary[0] = primary(kPunct, f);
    }
    return w;
  }
  w.accent = f;
  if (f == 0xDF) return ligature(f);
  if (f >= 0xE0 && f <= 0xFF) {
    const char b = kLatin1[f - 0xE0];
    if (b == '2') return ligature(f);
    if (b == '#')
      w.primary[0] = primary(kLatin, 2 * 26);
    else if (b == '/')
      w.primary[0] = primary(kPunct, f), w.accent = 0;
    else
      w.primary[0] = letter(b);
    return w;
  }
  if (f >= 0x100 && f < 0x180) {
    const char b = kExtendedA[f - 0x100];
    if (b == '2') return ligature(f);
    w.primary[0] = letter(b);
    return w;
  }
  switch (f) {
    case 0xAA:
      w.primary[0] = letter('a');
      return w;  // ª
    case 0xBA:
      w.primary[0] = letter('o');
      return w;  // º
    case 0xB9:
      w.primary[0] = primary(kDigit, 1);
      return w;
    case 0xB2:
      w.primary[0] = primary(kDigit, 2);
      return w;
    case 0xB3:
      w.primary[0] = primary(kDigit, 3);
      return w;
    default:
      break;
  }
  w.accent = 0;
  w.primary[0] = f < 0x180 ? primary(kPunct, f) : primary(kOther, f);
  return w;
}

size_t trimmed_size(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

void put(std::string& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Level-1 weight of a printable ASCII character that level 1 does not ignore;
// 0 for everything that needs the full rules.
constexpr std::array<uint32_t, 128> make_ascii_table() {
  std::array<uint32_t, 128> t{};
  for (uint32_t c = 0x20; c < 0x7F; ++c) {
    if (c == '\'' || c == '-') continue;
    if (c == ' ')
      t[c] = primary(kBlank, 0);
    else if (c >= '0' && c <= '9')
      t[c] = primary(kDigit, c - '0');
    else if (c >= 'a' && c <= 'z')
      t[c] = primary(kLatin, 2 * (c - 'a'));
    else if (c >= 'A' && c <= 'Z')
      t[c] = primary(kLatin, 2 * (c - 'A'));
    else
      t[c] = primary(kPunct, c);
  }
  return t;
}
constexpr std::array<uint32_t, 128> kAscii = make_ascii_table();

uint32_t ascii_weight(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 ? kAscii[u] : 0;
}

}  // namespace

uint32_t fold_case(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (cp < 0x100) return (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ? cp + 32 : cp;
  if (cp < 0x180) {
    if (cp == 0x130 || cp == 0x131 || cp == 0x138 || cp == 0x149 || cp == 0x17F) return cp;
    if (cp == 0x178) return 0xFF;
    const bool upper_even = (cp < 0x138) || (cp >= 0x14A && cp < 0x178);
    if (upper_even) return (cp % 2 == 0) ? cp + 1 : cp;
    return (cp % 2 == 1) ? cp + 1 : cp;  // U+0139..U+0148, U+0179..U+017E
  }
  if ((cp >= 0x391 && cp <= 0x3A1) || (cp >= 0x3A3 && cp <= 0x3AB)) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

SortOrder comparison_order(uint16_t lcid) {
  switch (lcid) {
    case 3082:
      return SortOrder::SpanishModern;
    case 1034:
      return SortOrder::SpanishTraditional;
    default:
      return SortOrder::General;
  }
}

OwnLetter own_letter_at(SortOrder order, std::span<const uint32_t> cps, size_t i) {
  if (order != SortOrder::SpanishTraditional || i >= cps.size()) return {};
  const uint32_t c = cps[i];
  if (c == 0xD1 || c == 0xF1) return {OwnLetter::Enye, 1, true};
  if (i + 1 >= cps.size()) return {};
  const uint32_t d = cps[i + 1];
  auto is = [](uint32_t cp, char lower) {
    return cp == static_cast<uint32_t>(lower) || cp + 0x20 == static_cast<uint32_t>(lower);
  };
  // The second letter in capitals after a small first one ("cH") is read
  // as the letter of its own as well, by guess.
  const bool usual = !(c >= 'a' && d <= 'Z');
  if (is(c, 'c') && is(d, 'h')) return {OwnLetter::Ch, 2, usual};
  if (is(c, 'l') && is(d, 'l')) return {OwnLetter::Ll, 2, usual};
  return {};
}

std::string collation_key(std::string_view text, SortOrder order) {
  const std::string_view s = text.substr(0, trimmed_size(text));
  std::string level1, level2, level3;
  level1.reserve(s.size() * 4 + 1);
  level2.reserve(s.size() * 3);
  uint32_t position = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    const uint32_t cp = next_code_point(s, pos);
    if (order == SortOrder::SpanishTraditional) {
      // The letter of its own that may begin here, with the next code point.
      size_t after = pos;
      const uint32_t pair[2] = {cp, after < s.size() ? next_code_point(s, after) : 0};
      const OwnLetter own = own_letter_at(order, std::span<const uint32_t>(pair, after > pos ? 2 : 1), 0);
      if (own.which != OwnLetter::None) {
        put(level1, own_letter_weight(own.which), 4);
        put(level2, 0, 3);
        ++position;
        if (own.length == 2) pos = after;
        continue;
      }
    }
    const Weights w = weigh(cp);
    if (w.count == 0) {
      put(level3, position, 3);
      put(level3, cp, 3);
      continue;
    }
    for (int k = 0; k < w.count; ++k) {
      put(level1, w.primary[k], 4);
      put(level2, k == 0 ? w.accent : 0, 3);
      ++position;
    }
  }
  level1.push_back('\0');
  return level1 + level2 + level3;
}

namespace {

// Whether plain ASCII `s` holds one of the order's letters of its own.
bool has_own_letter(SortOrder order, std::string_view s) {
  if (order != SortOrder::SpanishTraditional) return false;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const char c = static_cast<char>(s[i] | 0x20), d = static_cast<char>(s[i + 1] | 0x20);
    if ((c == 'c' && d == 'h') || (c == 'l' && d == 'l')) return true;
  }
  return false;
}

}  // namespace

std::weak_ordering compare_text(std::string_view a, std::string_view b, SortOrder order) {
  // The same text is equal to itself whatever its characters: a lookup
  // compares each candidate with the very text it looked up.
  if (a == b) return std::weak_ordering::equivalent;
  // Plain printable ASCII, the usual case, needs no key: every character is
  // one level-1 weight and there is nothing else to weigh.
  const size_t na = trimmed_size(a), nb = trimmed_size(b);
  bool plain = true;
  for (size_t j = 0; j < na && plain; ++j) plain = ascii_weight(a[j]) != 0;
  for (size_t j = 0; j < nb && plain; ++j) plain = ascii_weight(b[j]) != 0;
  plain = plain && !has_own_letter(order, a.substr(0, na)) && !has_own_letter(order, b.substr(0, nb));
  if (plain) {
    const size_t n = na < nb ? na : nb;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t wa = ascii_weight(a[i]), wb = ascii_weight(b[i]);
      if (wa != wb) return wa < wb ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return na == nb  ? std::weak_ordering::equivalent
           : na < nb ? std::weak_ordering::less
                     : std::weak_ordering::greater;
  }
  const int c = collation_key(a, order).compare(collation_key(b, order));
  return c < 0   ? std::weak_ordering::less
         : c > 0 ? std::weak_ordering::greater
                 : std::weak_ordering::equivalent;
}

}  // namespace jet
