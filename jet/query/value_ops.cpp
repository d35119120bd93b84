#include "jet/query/value_ops.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "jet/data/collation.h"
#include "jet/data/regional.h"
#include "jet/data/text_codec.h"
#include "jet/error.h"
#include "jet/query/dates.h"

namespace jet::query {
namespace {

[[noreturn]] void mismatch(const std::string& what) {
  throw Error(ErrorCode::InvalidArgument, "", "type mismatch: " + what);
}

bool is_integral(ColumnType t) {
  return t == ColumnType::Byte || t == ColumnType::Integer || t == ColumnType::Long ||
         t == ColumnType::Boolean;
}

int64_t integral_of(const Value& v) {
  return v.type == ColumnType::Boolean ? (v.i ? -1 : 0) : v.i;
}

double numeric_to_double(const Value& v) {
  if (v.s.size() < 17) return 0;
  double mag = 0;
  for (int w = 0; w < 4; ++w) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.s.data()) + 1 + 4 * w;
    const uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    mag = mag * 4294967296.0 + word;
  }
  mag /= std::pow(10.0, static_cast<double>(v.i));
  return (static_cast<uint8_t>(v.s[0]) & 0x80) ? -mag : mag;
}

const char* kind_name(const Value& v) {
  return is_text_type(v.type) ? "a text" : "a number";
}

void put_be(std::string& out, uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * (7 - i))) & 0xFF);
  out.append(b, 8);
}

std::string double_text(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

template <class T>
std::weak_ordering order(T a, T b) {
  return a < b   ? std::weak_ordering::less
         : b < a ? std::weak_ordering::greater
                 : std::weak_ordering::equivalent;
}

}  // namespace

bool is_numeric_type(ColumnType t) {
  switch (t) {
    case ColumnType::Boolean:
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Numeric:
      return true;
    default:
      return false;
  }
}

bool is_text_type(ColumnType t) {
  return t == ColumnType::Text || t == ColumnType::Memo;
}

double as_double(const Value& v) {
  switch (v.type) {
    case ColumnType::Boolean:
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
      return static_cast<double>(integral_of(v));
    case ColumnType::Currency:
      return static_cast<double>(v.i) / 10000.0;
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
      return v.d;
    case ColumnType::Numeric:
      return numeric_to_double(v);
    default:
      return 0;
  }
}

std::weak_ordering compare_values(const Value& a, const Value& b, SortOrder texts) {
  const bool ta = is_text_type(a.type), tb = is_text_type(b.type);
  if (ta && tb) return compare_text(a.s, b.s, texts);
  const bool na = is_numeric_type(a.type), nb = is_numeric_type(b.type);
  if (na && nb) {
    if (is_integral(a.type) && is_integral(b.type)) return order(integral_of(a), integral_of(b));
    const bool ca = a.type == ColumnType::Currency, cb = b.type == ColumnType::Currency;
    if ((ca || is_integral(a.type)) && (cb || is_integral(b.type))) {
      const int64_t ua = ca ? a.i : integral_of(a) * 10000, ub = cb ? b.i : integral_of(b) * 10000;
      return order(ua, ub);
    }
    return order(as_double(a), as_double(b));
  }
  if (!ta && !tb && !na && !nb) return order(a.s, b.s);  // binary, GUID
  mismatch(std::string("cannot compare ") + kind_name(a) + " with " + kind_name(b));
}

void append_equality_key(const Value& v, std::string& k) {
  if (is_text_type(v.type)) {
    // A text of plain ASCII letters, digits, blanks and punctuation other
    // than ' and - equals exactly the texts with the same letters in any
    // case (and trailing blanks): those share one short key.
    size_t n = v.s.size();
    while (n > 0 && v.s[n - 1] == ' ') --n;
    bool plain = true;
    for (size_t i = 0; i < n && plain; ++i) {
      const auto c = static_cast<unsigned char>(v.s[i]);
      plain = c >= 0x20 && c < 0x7F && c != '\'' && c != '-';
    }
    if (plain) {
      const size_t at = k.size();
      k.push_back('A');
      k.append(v.s, 0, n);
      for (size_t i = at + 1; i < k.size(); ++i)
        if (k[i] >= 'A' && k[i] <= 'Z') k[i] = static_cast<char>(k[i] + 32);
      return;
    }
    k.push_back('T');
    k += collation_key(v.s);
    return;
  }
  if (!is_numeric_type(v.type)) {
    k.push_back('B');
    k += v.s;
    return;
  }
  if (is_integral(v.type) || (v.type == ColumnType::Currency && v.i % 10000 == 0)) {
    const auto n = static_cast<uint64_t>(v.type == ColumnType::Currency ? v.i / 10000 : integral_of(v));
    char b[9] = {'I'};
    for (int i = 0; i < 8; ++i) b[1 + i] = static_cast<char>((n >> (8 * (7 - i))) & 0xFF);
    k.append(b, 9);
    return;
  }
  double d = as_double(v);
  if (d == 0) d = 0;  // -0 equals 0
  if (std::trunc(d) == d && std::fabs(d) < 9.2e18) {
    k.push_back('I');
    put_be(k, static_cast<uint64_t>(static_cast<int64_t>(d)));
    return;
  }
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  k.push_back('D');
  put_be(k, bits);
}

std::string equality_key(const Value& v) {
  std::string k;
  append_equality_key(v, k);
  return k;
}

Value make_bool(bool b) {
  return Value{ColumnType::Boolean, false, b ? 1 : 0, 0, {}};
}
Value null_bool() {
  return Value::make_null(ColumnType::Boolean);
}

bool is_true(const Value& v) {
  if (v.null) return false;
  if (is_text_type(v.type)) mismatch("a text is not a condition");
  if (v.type == ColumnType::Boolean) return v.i != 0;
  return as_double(v) != 0;
}

namespace {

// |a * b| / 10000 rounded half to even, exactly: a and b are magnitudes
// of Currency in units of 1/10000. nullopt when the result does not fit
// in 63 bits.
std::optional<uint64_t> money_product(uint64_t a, uint64_t b) {
  // The 128-bit product as four 32-bit limbs, most significant first.
  const uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32, b0 = b & 0xFFFFFFFF, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
  const uint64_t lo = (p00 & 0xFFFFFFFF) | (mid << 32);
  const uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  uint32_t limbs[4] = {static_cast<uint32_t>(hi >> 32), static_cast<uint32_t>(hi),
                       static_cast<uint32_t>(lo >> 32), static_cast<uint32_t>(lo)};
  // Long division by 10000, limb by limb.
  uint64_t rem = 0;
  for (uint32_t& l : limbs) {
    const uint64_t cur = (rem << 32) | l;
    l = static_cast<uint32_t>(cur / 10000);
    rem = cur % 10000;
  }
  if (limbs[0] != 0 || limbs[1] != 0) return std::nullopt;
  uint64_t q = (static_cast<uint64_t>(limbs[2]) << 32) | limbs[3];
  if (rem > 5000 || (rem == 5000 && (q & 1))) ++q;
  if (q > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return q;
}

[[noreturn]] void money_overflow() {
  throw Error(ErrorCode::InvalidArgument, "", "overflow: a Currency result beyond 922337203685477.5807");
}

// A value that joins Currency arithmetic as Currency: an integer, a Single
// (VBA's order of precision puts Currency above both) or Currency itself,
// in units of 1/10000.
bool money_units(const Value& v, int64_t& units) {
  if (v.type == ColumnType::Currency) {
    units = v.i;
    return true;
  }
  if (is_integral(v.type)) {
    units = integral_of(v) * 10000;  // |n| < 2^32: fits
    return true;
  }
  if (v.type == ColumnType::Single) {
    const double u = std::nearbyint(v.d * 10000);
    if (!(std::fabs(u) < 9.2e18)) money_overflow();
    units = static_cast<int64_t>(u);
    return true;
  }
  return false;
}

// A text in arithmetic with a number: the number it reads as, a Double.
Value number_of_text(const Value& v) {
  Value n;
  if (!regional_text_to_number(v.s, n)) mismatch("'" + v.s + "' is not a number");
  return Value{ColumnType::Double, false, 0, as_double(n), {}};
}

}  // namespace

Value arithmetic(int op, const Value& a_in, const Value& b_in) {
  if (op == '+' && is_text_type(a_in.type) && is_text_type(b_in.type))
    return Value{ColumnType::Text, false, 0, 0, a_in.s + b_in.s};
  // A text that reads as a number is that number (1 + '2' is 3).
  Value ta, tb;
  const Value& a = is_text_type(a_in.type) ? (ta = number_of_text(a_in)) : a_in;
  const Value& b = is_text_type(b_in.type) ? (tb = number_of_text(b_in)) : b_in;
  if (!is_numeric_type(a.type) || !is_numeric_type(b.type))
    mismatch(std::string("cannot compute with ") + kind_name(is_numeric_type(a.type) ? b : a));
  if (op == '/') {
    const double q = as_double(b);
    if (q == 0) throw Error(ErrorCode::InvalidArgument, "", "division by zero");
    return Value{ColumnType::Double, false, 0, as_double(a) / q, {}};
  }
  if (is_integral(a.type) && is_integral(b.type)) {
    const int64_t x = integral_of(a), y = integral_of(b);
    const int64_t r = op == '+' ? x + y : op == '-' ? x - y : x * y;  // |x|,|y| < 2^32: no overflow
    if (r >= INT32_MIN && r <= INT32_MAX) return Value{ColumnType::Long, false, r, 0, {}};
    return Value{ColumnType::Double, false, 0, static_cast<double>(r), {}};
  }
  // Currency with Currency, an integer or a Single stays Currency, exact.
  int64_t ua = 0, ub = 0;
  if ((a.type == ColumnType::Currency || b.type == ColumnType::Currency) && money_units(a, ua) &&
      money_units(b, ub)) {
    int64_t r = 0;
    if (op == '*') {
      const bool neg = (ua < 0) != (ub < 0);
      const auto mag = [](int64_t v) {
        return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      };
      const std::optional<uint64_t> m = money_product(mag(ua), mag(ub));
      if (!m) money_overflow();
      r = neg ? -static_cast<int64_t>(*m) : static_cast<int64_t>(*m);
    } else if (op == '+' ? __builtin_add_overflow(ua, ub, &r) : __builtin_sub_overflow(ua, ub, &r)) {
      money_overflow();
    }
    return Value{ColumnType::Currency, false, r, 0, {}};
  }
  const double x = as_double(a), y = as_double(b);
  const double r = op == '+' ? x + y : op == '-' ? x - y : x * y;
  const bool da = a.type == ColumnType::DateTime, db = b.type == ColumnType::DateTime;
  if ((op == '+' && (da || db)) || (op == '-' && da && !db)) {
    if (!date_in_range(r))
      throw Error(ErrorCode::InvalidArgument, "", "overflow: the date falls outside the years 100 to 9999");
    return Value{ColumnType::DateTime, false, 0, r, {}};
  }
  return Value{ColumnType::Double, false, 0, r, {}};
}

std::string text_of(const Value& v) {
  if (v.null) return "";
  switch (v.type) {
    case ColumnType::Text:
    case ColumnType::Memo:
      return v.s;
    case ColumnType::Boolean:
      return v.i ? "True" : "False";
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
      return std::to_string(v.i);
    case ColumnType::Currency: {
      const bool neg = v.i < 0;
      const uint64_t mag = neg ? 0 - static_cast<uint64_t>(v.i) : static_cast<uint64_t>(v.i);
      std::string s = std::to_string(mag / 10000);
      uint64_t frac = mag % 10000;
      if (frac) {
        std::string f = std::to_string(frac);
        f.insert(0, 4 - f.size(), '0');
        while (f.back() == '0') f.pop_back();
        s += "." + f;
      }
      return (neg ? "-" : "") + s;
    }
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Numeric:
      return double_text(as_double(v));
    default:
      return v.s;
  }
}

bool text_to_number(std::string_view t, Value& out) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+')) return false;
  int64_t n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec == std::errc() && p == t.data() + t.size() && n >= INT32_MIN && n <= INT32_MAX) {
    out = Value{ColumnType::Long, false, n, 0, {}};
    return true;
  }
  double d = 0;
  auto [q, ec2] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (ec2 != std::errc() || q != t.data() + t.size() || !std::isfinite(d)) return false;
  out = Value{ColumnType::Double, false, 0, d, {}};
  return true;
}

bool regional_text_to_number(std::string_view t, Value& out) {
  if (t.find(regional::kDecimal) == std::string_view::npos) return text_to_number(t, out);
  // "1.234,5": the thousands' separators go (only before the decimal
  // comma, and only between digits), the comma becomes a point.
  const size_t comma = t.find(regional::kDecimal);
  if (t.find(regional::kDecimal, comma + 1) != std::string_view::npos) return false;
  std::string plain;
  plain.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == regional::kThousands) {
      const bool between = i > 0 && i + 1 < t.size() && t[i - 1] >= '0' && t[i - 1] <= '9' &&
                           t[i + 1] >= '0' && t[i + 1] <= '9';
      if (i > comma || !between) return false;
      continue;
    }
    plain.push_back(i == comma ? '.' : c);
  }
  return text_to_number(plain, out);
}

struct LikePattern::Element {
  enum Kind { Literal, Any, Digit, Set, Star } kind = Literal;
  uint32_t cp = 0;
  bool negated = false;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;  // folded, inclusive
};

namespace {

using Element = LikePattern::Element;

std::vector<uint32_t> folded(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) out.push_back(fold_case(next_code_point(s, pos)));
  return out;
}

std::vector<Element> compile(std::string_view pattern) {
  const std::vector<uint32_t> p = folded(pattern);
  std::vector<Element> out;
  for (size_t i = 0; i < p.size(); ++i) {
    Element e;
    switch (p[i]) {
      case '*':
        e.kind = Element::Star;
        break;
      case '?':
        e.kind = Element::Any;
        break;
      case '#':
        e.kind = Element::Digit;
        break;
      case '[': {
        size_t j = i + 1;
        e.kind = Element::Set;
        if (j < p.size() && p[j] == '!') {
          e.negated = true;
          ++j;
        }
        bool closed = false;
        for (; j < p.size(); ++j) {
          if (p[j] == ']') {
            closed = true;
            break;
          }
          if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
            e.ranges.emplace_back(p[j], p[j + 2]);
            j += 2;
          } else {
            e.ranges.emplace_back(p[j], p[j]);
          }
        }
        if (!closed)
          throw Error(ErrorCode::InvalidArgument, "",
                      "the LIKE pattern '" + std::string(pattern) + "' has a '[' without its ']'");
        i = j;
        break;
      }
      default:
        e.cp = p[i];
        break;
    }
    out.push_back(std::move(e));
  }
  return out;
}

bool is_letter(uint32_t folded) {
  return (folded >= 'a' && folded <= 'z') || (folded >= 0xDF && folded <= 0xFF && folded != 0xF7) ||
         (folded >= 0x100 && folded < 0x180);
}

// Whether c lies in lo..hi: letters by where `order` sorts them, any other
// character by its code.
bool in_range(uint32_t c, uint32_t lo, uint32_t hi, SortOrder order) {
  if (!(is_letter(c) && is_letter(lo) && is_letter(hi))) return c >= lo && c <= hi;
  std::string sc, slo, shi;
  append_wtf8(sc, c);
  append_wtf8(slo, lo);
  append_wtf8(shi, hi);
  return compare_text(slo, sc, order) <= 0 && compare_text(sc, shi, order) <= 0;
}

bool matches_one(const Element& e, uint32_t c, SortOrder order) {
  switch (e.kind) {
    case Element::Literal:
      return e.cp == c;
    case Element::Any:
      return true;
    case Element::Digit:
      return c >= '0' && c <= '9';
    case Element::Set: {
      bool in = false;
      for (auto [lo, hi] : e.ranges) in = in || (lo == hi ? c == lo : in_range(c, lo, hi, order));
      return in != e.negated;
    }
    case Element::Star:
      return false;
  }
  return false;
}

}  // namespace

LikePattern::LikePattern(std::string_view pattern) : elements_(compile(pattern)) {
  // Consecutive stars are one; the runs between them are what must match.
  std::vector<Element> kept;
  for (auto& e : elements_)
    if (!(e.kind == Element::Star && !kept.empty() && kept.back().kind == Element::Star))
      kept.push_back(std::move(e));
  elements_ = std::move(kept);
  leading_star_ = !elements_.empty() && elements_.front().kind == Element::Star;
  trailing_star_ = !elements_.empty() && elements_.back().kind == Element::Star;
  size_t begin = 0;
  for (size_t i = 0; i <= elements_.size(); ++i) {
    if (i < elements_.size() && elements_[i].kind != Element::Star) continue;
    if (i > begin) runs_.push_back({begin, i, {}});
    begin = i + 1;
  }
  for (Run& r : runs_) {
    const size_t n = r.end - r.begin;
    bool plain = true;
    for (size_t k = r.begin; k < r.end && plain; ++k) plain = elements_[k].kind == Element::Literal;
    if (!plain || n < 2) continue;
    // border[k]: the length of the longest proper border of the run's first k + 1 characters.
    r.border.assign(n, 0);
    for (size_t k = 1, len = 0; k < n;) {
      if (elements_[r.begin + k].cp == elements_[r.begin + len].cp) {
        r.border[k++] = ++len;
      } else if (len > 0) {
        len = r.border[len - 1];
      } else {
        r.border[k++] = 0;
      }
    }
  }
}

size_t LikePattern::find_run(const Run& r, const std::vector<uint32_t>& text, size_t from, size_t end,
                             SortOrder order) const {
  const size_t n = r.end - r.begin;
  if (r.border.empty()) {
    for (; from + n <= end; ++from)
      if (run_at(r, text, from, order)) return from;
    return SIZE_MAX;
  }
  for (size_t i = from, len = 0; i < end;) {
    if (text[i] == elements_[r.begin + len].cp) {
      ++i;
      if (++len == n) return i - n;
    } else if (len > 0) {
      len = r.border[len - 1];
    } else {
      ++i;
    }
  }
  return SIZE_MAX;
}

LikePattern::~LikePattern() = default;

bool LikePattern::run_at(const Run& r, const std::vector<uint32_t>& text, size_t at, SortOrder order) const {
  for (size_t k = r.begin; k < r.end; ++k)
    if (!matches_one(elements_[k], text[at + k - r.begin], order)) return false;
  return true;
}

bool LikePattern::matches(std::string_view text, SortOrder order) const {
  const std::vector<uint32_t> t = folded(text);
  const bool any_star = leading_star_ || trailing_star_ || runs_.size() > 1;
  if (!any_star) {  // one pass: as many characters as elements
    if (runs_.empty()) return t.empty();
    const Run& r = runs_[0];
    return t.size() == r.end - r.begin && run_at(r, t, 0, order);
  }
  // The first run is anchored at the start unless a star leads, the last at
  // the end unless a star trails; each run between is taken where it first
  // fits after the one before.
  size_t from = 0, first = 0, last = runs_.size();
  if (!leading_star_) {
    const Run& r = runs_[0];
    if (t.size() < r.end - r.begin || !run_at(r, t, 0, order)) return false;
    from = r.end - r.begin;
    first = 1;
  }
  if (!trailing_star_) {
    if (last <= first) return false;  // the same run cannot be anchored at both ends
    const Run& r = runs_[last - 1];
    const size_t n = r.end - r.begin;
    if (t.size() < from + n || !run_at(r, t, t.size() - n, order)) return false;
    --last;
  }
  const size_t end =
      trailing_star_ ? t.size() : t.size() - (runs_[runs_.size() - 1].end - runs_[runs_.size() - 1].begin);
  for (size_t k = first; k < last; ++k) {
    const Run& r = runs_[k];
    const size_t at = find_run(r, t, from, end, order);
    if (at == SIZE_MAX) return false;
    from = at + (r.end - r.begin);
  }
  return true;
}

bool like_match(std::string_view text, std::string_view pattern, SortOrder order) {
  return LikePattern(pattern).matches(text, order);
}

}  // namespace jet::query
