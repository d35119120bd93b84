#include "jet/query/functions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "jet/data/regional.h"
#include "jet/error.h"
#include "jet/query/dates.h"
#include "jet/query/limits.h"
#include "jet/query/value_ops.h"
#include "jet/schema/table_def.h"

namespace jet::query {
namespace {

using Args = std::span<const Value>;

[[noreturn]] void fail(const std::string& what) {
  throw Error(ErrorCode::InvalidArgument, "", what);
}

Value null_of(ColumnType t) {
  return Value::make_null(t);
}
Value text(std::string s) {
  return Value{ColumnType::Text, false, 0, 0, std::move(s)};
}
Value lng(int64_t v) {
  return Value{ColumnType::Long, false, v, 0, {}};
}
Value dbl(double v) {
  return Value{ColumnType::Double, false, 0, v, {}};
}
Value date(double v) {
  return Value{ColumnType::DateTime, false, 0, v, {}};
}

// The value as a number: texts are read as numbers (a type mismatch when
// they are not one).
double num(const Value& v, const char* fn) {
  if (is_text_type(v.type)) {
    Value n;
    if (!text_to_number(v.s, n))
      fail(std::string("type mismatch: '") + v.s + "' given to " + fn + " is not a number");
    return as_double(n);
  }
  if (!is_numeric_type(v.type)) fail(std::string("type mismatch: ") + fn + " takes a number");
  return as_double(v);
}
// A whole number as the functions take one: a Long (halves to even).
int64_t whole(const Value& v, const char* fn) {
  const double r = std::nearbyint(num(v, fn));
  if (!(r >= -2147483648.0 && r <= 2147483647.0))
    fail(std::string("overflow: ") + fn + " takes a whole number from -2147483648 to 2147483647, not " +
         text_of(v));
  return static_cast<int64_t>(r);
}
[[noreturn]] void date_overflow(const char* fn) {
  fail(std::string("overflow: ") + fn + ": the date falls outside the years 100 to 9999");
}
// A value that must be a date of Jet's range, from 100-01-01 to 9999-12-31.
double in_range(double d, const char* fn) {
  if (!date_in_range(d)) date_overflow(fn);
  return d;
}
double date_of(const Value& v, const char* fn) {
  if (is_text_type(v.type)) {
    auto d = parse_date_text(v.s);
    if (!d) fail(std::string("type mismatch: '") + v.s + "' given to " + fn + " is not a date");
    return *d;
  }
  return in_range(num(v, fn), fn);
}
std::string str(const Value& v) {
  return text_of(v);
}

// ---- Texts, by characters (UTF-8) -----------------------------------

// Characters are counted on the fly, a pass over the bytes, so that a long
// text costs no table of offsets.
bool char_start(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}
size_t char_count(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += char_start(c);
  return n;
}
// The byte offset of character `k` (0-based), or s.size() past the end.
size_t char_offset(std::string_view s, size_t k) {
  for (size_t i = 0; i < s.size(); ++i)
    if (char_start(s[i]) && k-- == 0) return i;
  return s.size();
}
std::string chars(const std::string& s, size_t from, size_t count) {
  const size_t at = char_offset(s, from);
  if (at >= s.size()) return "";
  const std::string_view rest = std::string_view(s).substr(at);
  return std::string(rest.substr(0, count >= rest.size() ? rest.size() : char_offset(rest, count)));
}

// Upper or lower case of ASCII and the Latin-1 letters.
std::string recase(const std::string& s, bool upper) {
  std::string out = s;
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      if (upper && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
      if (!upper && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      auto d = static_cast<unsigned char>(out[i + 1]);
      if (upper && d >= 0xA0 && d <= 0xBE && d != 0xB7) out[i + 1] = static_cast<char>(d - 0x20);
      if (!upper && d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return out;
}

int64_t length_arg(const Value& v, const char* fn) {
  const int64_t n = whole(v, fn);
  if (n < 0) fail(std::string("invalid argument: ") + fn + " takes a length of 0 or more");
  return n;
}

Value f_left(Args a) {
  return text(chars(str(a[0]), 0, static_cast<size_t>(length_arg(a[1], "Left"))));
}
Value f_right(Args a) {
  const std::string s = str(a[0]);
  const size_t n = char_count(s), k = static_cast<size_t>(length_arg(a[1], "Right"));
  return text(k >= n ? s : chars(s, n - k, k));
}
Value f_mid(Args a) {
  const int64_t start = whole(a[1], "Mid");
  if (start < 1) fail("invalid argument: Mid starts at 1 or later");
  const size_t count = a.size() > 2 ? static_cast<size_t>(length_arg(a[2], "Mid")) : SIZE_MAX;
  return text(chars(str(a[0]), static_cast<size_t>(start - 1), count));
}
Value f_len(Args a) {
  return lng(static_cast<int64_t>(char_count(str(a[0]))));
}
std::string trim(std::string s, bool left, bool right) {
  if (right)
    while (!s.empty() && s.back() == ' ') s.pop_back();
  if (left) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    s.erase(0, i);
  }
  return s;
}
Value f_trim(Args a) {
  return text(trim(str(a[0]), true, true));
}
Value f_ltrim(Args a) {
  return text(trim(str(a[0]), true, false));
}
Value f_rtrim(Args a) {
  return text(trim(str(a[0]), false, true));
}
Value f_ucase(Args a) {
  return text(recase(str(a[0]), true));
}
Value f_lcase(Args a) {
  return text(recase(str(a[0]), false));
}

// Finds `what` in `in` from character `from` (0-based), comparing as text
// (case aside) unless `binary`; the 1-based character position, 0 if none.
int64_t find_text(const std::string& in, const std::string& what, size_t from, bool binary) {
  const std::string h = binary ? in : recase(in, false), n = binary ? what : recase(what, false);
  const size_t chars_in = char_count(h);
  if (from > chars_in) return 0;
  if (n.empty()) return static_cast<int64_t>(from + 1);
  const size_t pos = h.find(n, char_offset(h, from));
  if (pos == std::string::npos) return 0;
  return static_cast<int64_t>(char_count(std::string_view(h).substr(0, pos))) + 1;
}

// InStr([start,] text, sought [, compare]).
Value f_instr(Args a) {
  size_t start = 0;
  size_t i = 0;
  if (a.size() >= 3) {  // InStr(start, text, sought [, compare])
    const int64_t s = whole(a[0], "InStr");
    if (s < 1) fail("invalid argument: InStr starts at 1 or later");
    start = static_cast<size_t>(s - 1);
    i = 1;
  }
  if (a[i].null || a[i + 1].null) return null_of(ColumnType::Long);
  const bool binary = a.size() > i + 2 && !a[i + 2].null && whole(a[i + 2], "InStr") == 0;
  return lng(find_text(str(a[i]), str(a[i + 1]), start, binary));
}

Value f_replace(Args a) {
  std::string s = str(a[0]);
  const std::string from = str(a[1]), to = str(a[2]);
  if (from.empty()) return text(s);
  const std::string low = recase(from, false);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (recase(s.substr(i, from.size()), false) == low) {
      out += to;
      i += from.size();
      limits::check_text_size(out);
    } else {
      out.push_back(s[i++]);
    }
  }
  return text(out);
}
// A count of characters a function is to make: at most a memo's size.
size_t made_length(const Value& v, const char* fn) {
  const auto n = static_cast<size_t>(length_arg(v, fn));
  if (n > limits::kTextChars)
    limits::exceeded(std::string(fn) + " of " + std::to_string(n) +
                     " characters: a text holds at most 65,535 (a memo's size)");
  return n;
}
Value f_space(Args a) {
  return text(std::string(made_length(a[0], "Space"), ' '));
}
Value f_string(Args a) {
  const size_t n = made_length(a[0], "String");
  std::string c;
  if (is_text_type(a[1].type)) {
    c = chars(a[1].s, 0, 1);
    if (c.empty()) fail("invalid argument: String needs a character");
  } else {
    const int64_t code = whole(a[1], "String");
    if (code < 0 || code > 127) fail("invalid argument: String takes a character code from 0 to 127");
    c = std::string(1, static_cast<char>(code));
  }
  std::string out;
  out.reserve(n * c.size());
  for (size_t i = 0; i < n; ++i) out += c;
  return text(out);
}
}  // namespace

Value strcomp(std::span<const Value> a, SortOrder order) {
  const bool binary = a.size() > 2 && !a[2].null && whole(a[2], "StrComp") == 0;
  const Value x = text(str(a[0])), y = text(str(a[1]));
  int c;
  if (binary) {
    c = x.s < y.s ? -1 : x.s > y.s ? 1 : 0;
  } else {
    const auto o = compare_values(x, y, order);
    c = o < 0 ? -1 : o > 0 ? 1 : 0;
  }
  return Value{ColumnType::Integer, false, c, 0, {}};
}

namespace {

Value f_strcomp(Args a) {
  return strcomp(a, SortOrder::General);
}
}  // namespace

FunctionImpl strcomp_impl() {
  return f_strcomp;
}

namespace {
Value f_chr(Args a) {
  const int64_t code = whole(a[0], "Chr");
  if (code < 0 || code > 255) fail("invalid argument: Chr takes a code from 0 to 255");
  std::string s;
  if (code < 0x80) {
    s.push_back(static_cast<char>(code));
  } else {
    s.push_back(static_cast<char>(0xC0 | (code >> 6)));
    s.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return text(s);
}
Value f_asc(Args a) {
  const std::string s = str(a[0]);
  if (s.empty()) fail("invalid argument: Asc of an empty text");
  const auto c0 = static_cast<unsigned char>(s[0]);
  if (c0 < 0x80 || s.size() < 2) return Value{ColumnType::Integer, false, c0, 0, {}};
  return Value{
      ColumnType::Integer, false, ((c0 & 0x1F) << 6) | (static_cast<unsigned char>(s[1]) & 0x3F), 0, {}};
}

// ---- Conversions --------------------------------------------------------

Value f_cbool(Args a) {
  if (is_text_type(a[0].type)) {
    if (names_equal(a[0].s, "true") || names_equal(a[0].s, "yes")) return make_bool(true);
    if (names_equal(a[0].s, "false") || names_equal(a[0].s, "no")) return make_bool(false);
  }
  return make_bool(num(a[0], "CBool") != 0);
}
Value ranged(Args a, const char* fn, ColumnType t, double lo, double hi) {
  const double r = std::nearbyint(num(a[0], fn));  // halves to even, as Jet rounds
  if (!(r >= lo && r <= hi)) fail(std::string("overflow: ") + fn + " of " + text_of(a[0]));
  return Value{t, false, static_cast<int64_t>(r), 0, {}};
}
Value f_cbyte(Args a) {
  return ranged(a, "CByte", ColumnType::Byte, 0, 255);
}
Value f_cint(Args a) {
  return ranged(a, "CInt", ColumnType::Integer, -32768, 32767);
}
Value f_clng(Args a) {
  return ranged(a, "CLng", ColumnType::Long, -2147483648.0, 2147483647.0);
}
// A double as a Single: overflow beyond the Single's range.
double single_of(double v, const char* fn) {
  if (!(std::fabs(v) <= 3.4028234663852886e38))
    fail(std::string("overflow: ") + fn + " of " + text_of(dbl(v)));
  return static_cast<double>(static_cast<float>(v));
}
Value f_csng(Args a) {
  return Value{ColumnType::Single, false, 0, single_of(num(a[0], "CSng"), "CSng"), {}};
}
Value f_cdbl(Args a) {
  return dbl(num(a[0], "CDbl"));
}
Value f_ccur(Args a) {
  if (a[0].type == ColumnType::Currency) return a[0];
  const double v = num(a[0], "CCur") * 10000.0;
  if (!(std::fabs(v) <= 9.2e18)) fail("overflow: CCur of " + text_of(a[0]));
  return Value{ColumnType::Currency, false, static_cast<int64_t>(std::nearbyint(v)), 0, {}};
}
Value f_cstr(Args a) {
  return text(regional_text(a[0]));
}
Value f_cdate(Args a) {
  return date(date_of(a[0], "CDate"));
}
// Val: the number at the start of a text ("12 abc" is 12), 0 when none.
Value f_val(Args a) {
  const std::string s = str(a[0]);
  std::string digits;
  size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  skip();
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) digits.push_back(s[i++]);
  bool point = false, any = false;
  for (; i < s.size(); ++i) {
    skip();
    if (i >= s.size()) break;
    if (s[i] >= '0' && s[i] <= '9') {
      digits.push_back(s[i]);
      any = true;
    } else if (s[i] == '.' && !point) {
      digits.push_back('.');
      point = true;
    } else {
      break;
    }
  }
  if (!any) return dbl(0);
  return dbl(std::strtod(digits.c_str(), nullptr));
}
// Str: a number as text, with a leading blank for the sign of a positive one.
Value f_str(Args a) {
  const double v = num(a[0], "Str");
  const std::string t = text_of(a[0].type == ColumnType::Text ? dbl(v) : a[0]);
  return text(v >= 0 ? " " + t : t);
}
Value f_isnull(Args a) {
  return make_bool(a[0].null);
}
Value f_isnumeric(Args a) {
  if (a[0].null) return make_bool(false);
  if (is_text_type(a[0].type)) {
    Value n;
    return make_bool(text_to_number(a[0].s, n));
  }
  return make_bool(is_numeric_type(a[0].type) && a[0].type != ColumnType::DateTime);
}
Value f_isdate(Args a) {
  if (a[0].null) return make_bool(false);
  if (a[0].type == ColumnType::DateTime) return make_bool(true);
  return make_bool(is_text_type(a[0].type) && parse_date_text(a[0].s).has_value());
}

// ---- Dates --------------------------------------------------------------

double now_value() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return jet_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}
Value f_now(Args) {
  return date(now_value());
}
Value f_date(Args) {
  return date(std::floor(now_value()));
}
Value f_time(Args) {
  const double n = now_value();
  return date(n - std::floor(n));
}
Value integer(int v) {
  return Value{ColumnType::Integer, false, v, 0, {}};
}
Value f_year(Args a) {
  return integer(date_parts(date_of(a[0], "Year")).year);
}
Value f_month(Args a) {
  return integer(date_parts(date_of(a[0], "Month")).month);
}
Value f_day(Args a) {
  return integer(date_parts(date_of(a[0], "Day")).day);
}
Value f_hour(Args a) {
  return integer(date_parts(date_of(a[0], "Hour")).hour);
}
Value f_minute(Args a) {
  return integer(date_parts(date_of(a[0], "Minute")).minute);
}
Value f_second(Args a) {
  return integer(date_parts(date_of(a[0], "Second")).second);
}
// Weekday(d [, first day]): 1 for the first day of the week (Sunday unless
// told).
int weekday_from(const DateParts& p, int first) {
  return (p.weekday - first + 7) % 7 + 1;
}
int first_day_arg(Args a, size_t i, const char* fn) {
  if (a.size() <= i || a[i].null) return 1;
  const int64_t f = whole(a[i], fn);
  if (f < 0 || f > 7)
    fail(std::string("invalid argument: ") + fn + " takes a first day of the week from 0 to 7");
  return f == 0 ? 2 : static_cast<int>(f);  // 0: the system's, Monday in Spain
}
Value f_weekday(Args a) {
  return integer(weekday_from(date_parts(date_of(a[0], "Weekday")), first_day_arg(a, 1, "Weekday")));
}

enum class Unit { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };
Unit unit_of(const Value& v, const char* fn) {
  const std::string u = recase(str(v), false);
  static constexpr std::pair<std::string_view, Unit> kUnits[] = {
      {"yyyy", Unit::Year}, {"q", Unit::Quarter}, {"m", Unit::Month}, {"y", Unit::DayOfYear},
      {"d", Unit::Day},     {"w", Unit::Weekday}, {"ww", Unit::Week}, {"h", Unit::Hour},
      {"n", Unit::Minute},  {"s", Unit::Second}};
  for (auto [name, unit] : kUnits)
    if (u == name) return unit;
  fail(std::string("invalid argument: '") + str(v) + "' is not an interval " + fn + " knows");
}

int day_of_year(const DateParts& p) {
  return static_cast<int>(jet_date(p.year, p.month, p.day) - jet_date(p.year, 1, 1)) + 1;
}

Value f_datepart(Args a) {
  const Unit u = unit_of(a[0], "DatePart");
  const DateParts p = date_parts(date_of(a[1], "DatePart"));
  const int first = first_day_arg(a, 2, "DatePart");
  switch (u) {
    case Unit::Year:
      return integer(p.year);
    case Unit::Quarter:
      return integer((p.month - 1) / 3 + 1);
    case Unit::Month:
      return integer(p.month);
    case Unit::DayOfYear:
      return integer(day_of_year(p));
    case Unit::Day:
      return integer(p.day);
    case Unit::Weekday:
      return integer(weekday_from(p, first));
    case Unit::Week: {
      // Week 1 holds January 1 (the default rule; other rules are refused).
      if (a.size() > 3 && !a[3].null && whole(a[3], "DatePart") > 1)
        fail("DatePart: only the week rule 'the week of January 1' (1) is supported");
      const DateParts jan1 = date_parts(jet_date(p.year, 1, 1));
      const int offset = weekday_from(jan1, first) - 1;
      return integer((day_of_year(p) - 1 + offset) / 7 + 1);
    }
    case Unit::Hour:
      return integer(p.hour);
    case Unit::Minute:
      return integer(p.minute);
    case Unit::Second:
      return integer(p.second);
  }
  return integer(0);
}

int days_in_month(int y, int m) {
  return static_cast<int>(jet_date(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - jet_date(y, m, 1));
}

Value f_dateadd(Args a) {
  const Unit u = unit_of(a[0], "DateAdd");
  const double n = std::trunc(num(a[1], "DateAdd"));
  const double d = date_of(a[2], "DateAdd");
  // More than the whole range of dates, in any unit, falls outside it.
  if (!(std::fabs(n) <= 1e12)) date_overflow("DateAdd");
  auto date = [](double v) { return Value{ColumnType::DateTime, false, 0, in_range(v, "DateAdd"), {}}; };
  auto add_months = [&](int64_t months) {
    DateParts p = date_parts(d);
    int64_t total = static_cast<int64_t>(p.year) * 12 + (p.month - 1) + months;
    if (total < 100 * 12 || total > 9999 * 12 + 11) date_overflow("DateAdd");
    const int y = static_cast<int>(total / 12), m = static_cast<int>(total % 12) + 1;
    const int day = std::min(p.day, days_in_month(y, m));
    return date(jet_date(y, m, day, p.hour, p.minute, p.second));
  };
  const double frac_sign = d < 0 ? -1 : 1;
  switch (u) {
    case Unit::Year:
      return add_months(static_cast<int64_t>(n) * 12);
    case Unit::Quarter:
      return add_months(static_cast<int64_t>(n) * 3);
    case Unit::Month:
      return add_months(static_cast<int64_t>(n));
    case Unit::Week:
      return date(d + 7 * n);
    case Unit::DayOfYear:
    case Unit::Day:
    case Unit::Weekday:
      return date(d + n);
    case Unit::Hour:
      return date(d + frac_sign * n / 24);
    case Unit::Minute:
      return date(d + frac_sign * n / 1440);
    case Unit::Second:
      return date(d + frac_sign * n / 86400);
  }
  return date(d);
}

Value f_datediff(Args a) {
  // A Long, as Jet gives it: seconds across the years overflow.
  auto diff = [](int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) fail("overflow: DateDiff gives more than a Long holds");
    return lng(v);
  };
  const Unit u = unit_of(a[0], "DateDiff");
  const double d1 = date_of(a[1], "DateDiff"), d2 = date_of(a[2], "DateDiff");
  const DateParts p1 = date_parts(d1), p2 = date_parts(d2);
  auto day_number = [](const DateParts& p) { return static_cast<int64_t>(jet_date(p.year, p.month, p.day)); };
  auto seconds = [&](const DateParts& p) {
    return day_number(p) * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
  };
  switch (u) {
    case Unit::Year:
      return diff(p2.year - p1.year);
    case Unit::Quarter:
      return diff((p2.year - p1.year) * 4 + (p2.month - 1) / 3 - (p1.month - 1) / 3);
    case Unit::Month:
      return diff((p2.year - p1.year) * 12 + p2.month - p1.month);
    case Unit::DayOfYear:
    case Unit::Day:
      return diff(day_number(p2) - day_number(p1));
    case Unit::Weekday:
      return diff((day_number(p2) - day_number(p1)) / 7);
    case Unit::Week: {
      // Sundays (or the first day given) crossed.
      const int first = first_day_arg(a, 3, "DateDiff");
      auto week_start = [&](const DateParts& p) { return day_number(p) - (weekday_from(p, first) - 1); };
      return diff((week_start(p2) - week_start(p1)) / 7);
    }
    case Unit::Hour:
      return diff(seconds(p2) / 3600 - seconds(p1) / 3600);
    case Unit::Minute:
      return diff(seconds(p2) / 60 - seconds(p1) / 60);
    case Unit::Second:
      return diff(seconds(p2) - seconds(p1));
  }
  return lng(0);
}

Value f_dateserial(Args a) {
  const int64_t y0 = whole(a[0], "DateSerial"), m0 = whole(a[1], "DateSerial"),
                d0 = whole(a[2], "DateSerial");
  int64_t y = y0 >= 0 && y0 <= 29 ? y0 + 2000 : y0 >= 30 && y0 <= 99 ? y0 + 1900 : y0;
  int64_t months = y * 12 + (m0 - 1);
  y = months / 12;
  const int64_t m = months % 12 + 1;
  if (months < 0 || y < 100 || y > 9999) date_overflow("DateSerial");
  return date(in_range(jet_date(static_cast<int>(y), static_cast<int>(m), 1) + static_cast<double>(d0 - 1),
                       "DateSerial"));
}
Value f_timeserial(Args a) {
  const int64_t s =
      whole(a[0], "TimeSerial") * 3600 + whole(a[1], "TimeSerial") * 60 + whole(a[2], "TimeSerial");
  return date(in_range(static_cast<double>(s) / 86400.0, "TimeSerial"));
}
Value f_datevalue(Args a) {
  return date(std::floor(date_of(a[0], "DateValue")));
}
Value f_timevalue(Args a) {
  const double d = date_of(a[0], "TimeValue");
  return date(std::fabs(d - std::trunc(d)));
}

// ---- Numbers ------------------------------------------------------------

// The type of a numeric result that keeps its argument's kind.
Value same_kind(const Value& like, double v) {
  switch (like.type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Boolean:
      if (v >= -2147483648.0 && v <= 2147483647.0)
        return Value{like.type == ColumnType::Boolean ? ColumnType::Integer : like.type,
                     false,
                     static_cast<int64_t>(v),
                     0,
                     {}};
      return dbl(v);
    case ColumnType::Currency:
      if (!(std::fabs(v * 10000) <= 9.2e18)) fail("overflow: the result is beyond the Currency range");
      return Value{ColumnType::Currency, false, static_cast<int64_t>(std::nearbyint(v * 10000)), 0, {}};
    case ColumnType::DateTime:
      return date(in_range(v, "the date"));
    case ColumnType::Single:
      return Value{ColumnType::Single, false, 0, single_of(v, "the Single"), {}};
    default:
      return dbl(v);
  }
}
Value f_abs(Args a) {
  if (a[0].type == ColumnType::Currency) {
    if (a[0].i == INT64_MIN) fail("overflow: the result is beyond the Currency range");
    return Value{ColumnType::Currency, false, a[0].i < 0 ? -a[0].i : a[0].i, 0, {}};
  }
  return same_kind(is_text_type(a[0].type) ? dbl(0) : a[0], std::fabs(num(a[0], "Abs")));
}
Value f_int(Args a) {
  return same_kind(is_text_type(a[0].type) ? dbl(0) : a[0], std::floor(num(a[0], "Int")));
}
Value f_fix(Args a) {
  return same_kind(is_text_type(a[0].type) ? dbl(0) : a[0], std::trunc(num(a[0], "Fix")));
}
// Round(x [, digits]): halves to even, as Jet rounds.
Value f_round(Args a) {
  const int64_t digits = a.size() > 1 && !a[1].null ? whole(a[1], "Round") : 0;
  if (digits < 0 || digits > 15) fail("invalid argument: Round takes 0 to 15 decimals");
  if (a[0].type == ColumnType::Currency) {
    if (digits >= 4) return a[0];
    const double scale = std::pow(10.0, 4 - static_cast<double>(digits));
    return Value{ColumnType::Currency,
                 false,
                 static_cast<int64_t>(std::nearbyint(static_cast<double>(a[0].i) / scale) * scale),
                 0,
                 {}};
  }
  const double x = num(a[0], "Round");
  const double scale = std::pow(10.0, static_cast<double>(digits));
  const double r = std::nearbyint(x * scale) / scale;
  return same_kind(is_text_type(a[0].type) ? dbl(0) : a[0], r);
}
Value f_sgn(Args a) {
  const double x = num(a[0], "Sgn");
  return integer(x > 0 ? 1 : x < 0 ? -1 : 0);
}
Value f_sqr(Args a) {
  const double x = num(a[0], "Sqr");
  if (x < 0) fail("invalid argument: Sqr of a negative number");
  return dbl(std::sqrt(x));
}
Value f_exp(Args a) {
  const double r = std::exp(num(a[0], "Exp"));
  if (!std::isfinite(r)) fail("overflow: Exp");
  return dbl(r);
}
Value f_log(Args a) {
  const double x = num(a[0], "Log");
  if (x <= 0) fail("invalid argument: Log of a number that is not positive");
  return dbl(std::log(x));
}

// ---- Format ---------------------------------------------------------------

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// A date by a format of d dd ddd dddd m mm mmm mmmm yy yyyy q h hh n nn s
// ss ww w y, with "quoted", \x literal and other characters copied.
std::string format_date(double v, std::string_view f) {
  const DateParts p = date_parts(v);
  std::string out;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < f.size() && (f[i + n] == c || f[i + n] == static_cast<char>(c - 32))) ++n;
    return n;
  };
  // m after h means minutes; with AM/PM the hours count 1 to 12.
  bool after_hour = false;
  auto starts = [&](std::string_view w) {
    if (i + w.size() > f.size()) return false;
    for (size_t k = 0; k < w.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(f[i + k])) != w[k]) return false;
    return true;
  };
  const bool twelve = [&] {
    for (size_t k = 0; k + 4 <= f.size(); ++k) {
      const std::string w(f.substr(k, 5));
      std::string lw;
      for (char ch : w) lw.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
      if (lw == "am/pm" || lw.substr(0, 4) == "ampm") return true;
    }
    return false;
  }();
  DateParts shown = p;
  if (twelve) shown.hour = p.hour % 12 == 0 ? 12 : p.hour % 12;
  while (i < f.size()) {
    if (starts("am/pm") || starts("ampm")) {
      out += p.hour < 12 ? "AM" : "PM";
      i += starts("am/pm") ? 5 : 4;
      continue;
    }
    const char c = f[i];
    const char lc = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (c == '"') {
      const size_t close = f.find('"', i + 1);
      if (close == std::string_view::npos) fail("Format: a format with an unclosed quote");
      out += f.substr(i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    if (c == '\\' && i + 1 < f.size()) {
      out.push_back(f[i + 1]);
      i += 2;
      continue;
    }
    size_t n = 0;
    switch (lc) {
      case 'd':
        n = run('d');
        if (n == 1)
          out += std::to_string(p.day);
        else if (n == 2)
          out += two(p.day);
        else if (n == 3)
          out += regional::kDaysShort[p.weekday - 1];
        else if (n == 4)
          out += regional::kDays[p.weekday - 1];
        else if (n == 5)
          out += format_date(v, regional::kShortDate);
        else
          out += format_date(v, regional::kLongDate);
        break;
      case 'm':
        n = run('m');
        if (after_hour && n <= 2) {
          out += n == 1 ? std::to_string(p.minute) : two(p.minute);
        } else if (n == 1) {
          out += std::to_string(p.month);
        } else if (n == 2) {
          out += two(p.month);
        } else if (n == 3) {
          out += regional::kMonthsShort[p.month - 1];
        } else {
          out += regional::kMonths[p.month - 1];
        }
        break;
      case 'y':
        n = run('y');
        if (n == 1)
          out += std::to_string(day_of_year(p));
        else if (n <= 3)
          out += two(p.year % 100);
        else
          out += std::to_string(p.year);
        break;
      case 'q':
        n = 1;
        out += std::to_string((p.month - 1) / 3 + 1);
        break;
      case 'h':
        n = run('h');
        out += n == 1 ? std::to_string(shown.hour) : two(shown.hour);
        after_hour = true;
        i += n;
        continue;
      case 'n':
        n = run('n');
        out += n == 1 ? std::to_string(p.minute) : two(p.minute);
        break;
      case 's':
        n = run('s');
        out += n == 1 ? std::to_string(p.second) : two(p.second);
        break;
      case 'w':
        n = run('w');
        if (n == 1) {
          out += std::to_string(p.weekday);
        } else {
          const DateParts jan1 = date_parts(jet_date(p.year, 1, 1));
          out += std::to_string((day_of_year(p) - 1 + jan1.weekday - 1) / 7 + 1);
        }
        break;
      case ':':
      case '/':
        n = 1;
        out.push_back(c);  // Spain uses ':' and '/' as they are
        break;
      default:
        n = 1;
        out.push_back(c);
        break;
    }
    if (lc != 'h' && lc != ' ' && lc != ':') after_hour = false;
    i += n;
  }
  return out;
}

// Digits of |v| rounded to `decimals`, with Spanish separators.
std::string fixed_number(double v, int decimals, bool thousands) {
  if (!std::isfinite(v)) fail("overflow: Format of a number that is not finite");
  std::string digits(static_cast<size_t>(std::snprintf(nullptr, 0, "%.*f", decimals, std::fabs(v))), '\0');
  std::snprintf(digits.data(), digits.size() + 1, "%.*f", decimals, std::fabs(v));
  const size_t point = digits.find('.');
  std::string ip = point == std::string::npos ? digits : digits.substr(0, point);
  const std::string fp = point == std::string::npos ? "" : digits.substr(point + 1);
  if (thousands)
    for (size_t k = ip.size(); k > 3; k -= 3) ip.insert(k - 3, 1, regional::kThousands);
  std::string out = ip;
  if (!fp.empty()) out += std::string(1, regional::kDecimal) + fp;
  const bool zero = out.find_first_not_of("0.,") == std::string::npos;
  return (v < 0 && !zero ? "-" : "") + out;
}

// A number by a format of 0 # . , % and literal characters (one section).
std::string format_number(double v, std::string_view f) {
  const size_t point = f.find('.');
  const std::string_view int_part = f.substr(0, point);
  const std::string_view frac_part =
      point == std::string_view::npos ? std::string_view() : f.substr(point + 1);
  int decimals = 0;
  for (char c : frac_part)
    if (c == '0' || c == '#') ++decimals;
  int min_int = 0;
  for (char c : int_part)
    if (c == '0') ++min_int;
  const bool percent = f.find('%') != std::string_view::npos;
  const bool thousands = int_part.find(',') != std::string_view::npos;
  if (percent) v *= 100;
  std::string s = fixed_number(v, decimals, thousands);
  // Optional decimals (#) drop their trailing zeros.
  int optional = 0;
  for (size_t k = frac_part.size(); k-- > 0;) {
    if (frac_part[k] == '#')
      ++optional;
    else if (frac_part[k] == '0')
      break;
  }
  const size_t dec_at = s.find(regional::kDecimal);
  if (dec_at != std::string::npos) {
    while (optional-- > 0 && s.back() == '0') s.pop_back();
    if (s.back() == regional::kDecimal) s.pop_back();
  }
  // The integer part: drop a lone 0 when the format has no 0 there.
  const bool neg = !s.empty() && s[0] == '-';
  std::string body = neg ? s.substr(1) : s;
  if (min_int == 0 && (body == "0" || body.rfind(std::string("0") + regional::kDecimal, 0) == 0))
    body.erase(0, 1);
  size_t int_len = body.find(regional::kDecimal);
  if (int_len == std::string::npos) int_len = body.size();
  if (static_cast<int>(int_len) < min_int) body.insert(0, static_cast<size_t>(min_int) - int_len, '0');
  // Literal characters before and after the digits.
  std::string prefix, suffix;
  size_t first = f.find_first_of("0#"), last = f.find_last_of("0#%");
  if (first != std::string_view::npos) {
    for (char c : f.substr(0, first))
      if (c != ',' && c != '.') prefix.push_back(c);
    for (char c : f.substr(last + 1))
      if (c != ',' && c != '.') suffix.push_back(c);
  }
  return (neg ? "-" : "") + prefix + body + (percent ? "%" : "") + suffix;
}

bool is_date_format(std::string_view f) {
  for (char c : f) {
    const char lc = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lc == 'd' || lc == 'm' || lc == 'y' || lc == 'h' || lc == 'n' || lc == 's' || lc == 'q' || lc == 'w')
      return true;
  }
  return false;
}

Value f_format(Args a) {
  const Value& v = a[0];
  if (v.null) return null_of(ColumnType::Text);
  if (a.size() < 2 || a[1].null || str(a[1]).empty()) return text(regional_text(v));
  const std::string f = str(a[1]);
  const bool is_date = v.type == ColumnType::DateTime;
  struct Named {
    std::string_view name;
    int kind;  // 0 date, 1 number, 2 boolean
  };
  auto named = [&](std::string_view n) { return names_equal(f, n); };
  // Named date and time formats.
  if (named("General Date")) {
    if (!is_date && is_text_type(v.type)) return text(v.s);
    const double d = date_of(v, "Format");
    const bool has_time = d != std::trunc(d), has_day = std::trunc(d) != 0;
    std::string s = has_day ? format_date(d, regional::kShortDate) : "";
    if (has_time) s += (has_day ? " " : "") + format_date(d, regional::kLongTime);
    return text(s);
  }
  if (named("Long Date")) return text(format_date(date_of(v, "Format"), regional::kLongDate));
  if (named("Medium Date")) return text(format_date(date_of(v, "Format"), regional::kMediumDate));
  if (named("Short Date")) return text(format_date(date_of(v, "Format"), regional::kShortDate));
  if (named("Long Time")) return text(format_date(date_of(v, "Format"), regional::kLongTime));
  if (named("Medium Time")) return text(format_date(date_of(v, "Format"), "hh:nn AM/PM"));
  if (named("Short Time")) return text(format_date(date_of(v, "Format"), regional::kShortTime));
  // Named number formats.
  if (named("Yes/No")) return text(std::string(num(v, "Format") != 0 ? regional::kYes : regional::kNo));
  if (named("True/False"))
    return text(std::string(num(v, "Format") != 0 ? regional::kTrue : regional::kFalse));
  if (named("On/Off")) return text(std::string(num(v, "Format") != 0 ? regional::kOn : regional::kOff));
  if (named("General Number")) return text(str(is_text_type(v.type) ? dbl(num(v, "Format")) : v));
  if (named("Currency"))
    return text(fixed_number(num(v, "Format"), regional::kCurrencyDigits, true) +
                std::string(regional::kCurrencySuffix));
  if (named("Fixed")) return text(fixed_number(num(v, "Format"), 2, false));
  if (named("Standard")) return text(fixed_number(num(v, "Format"), 2, true));
  if (named("Percent")) return text(fixed_number(num(v, "Format") * 100, 2, false) + "%");
  if (named("Scientific")) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2E", num(v, "Format"));
    std::string s = b;
    std::replace(s.begin(), s.end(), '.', regional::kDecimal);
    return text(s);
  }
  if (f.find(';') != std::string::npos) fail("Format: formats with several sections are not supported");
  if (is_date || (is_date_format(f) && is_text_type(v.type) && parse_date_text(v.s)))
    return text(format_date(date_of(v, "Format"), f));
  if (f.find_first_of("0#") != std::string::npos) return text(format_number(num(v, "Format"), f));
  if (is_date_format(f)) return text(format_date(date_of(v, "Format"), f));
  fail("Format: the format \"" + f + "\" is not supported");
}

// Jet's table of functions. The lazy ones (IIf, Switch, Choose, Nz) are
// evaluated by the expression evaluator; their implementation here is not
// called.
constexpr ColumnType kSame = ColumnType::Unknown0D;
constexpr ColumnType kText = ColumnType::Text, kLong = ColumnType::Long, kInt = ColumnType::Integer,
                     kDouble = ColumnType::Double, kDate = ColumnType::DateTime, kBool = ColumnType::Boolean;

Value not_called(Args) {
  fail("internal: a lazy function was called eagerly");
}

constexpr Function kFunctions[] = {
    // text
    {"Left", 2, 2, kText, f_left},
    {"Right", 2, 2, kText, f_right},
    {"Mid", 2, 3, kText, f_mid},
    {"Len", 1, 1, kLong, f_len},
    {"Trim", 1, 1, kText, f_trim},
    {"LTrim", 1, 1, kText, f_ltrim},
    {"RTrim", 1, 1, kText, f_rtrim},
    {"UCase", 1, 1, kText, f_ucase},
    {"LCase", 1, 1, kText, f_lcase},
    {"InStr", 2, 4, kLong, f_instr},
    {"Replace", 3, 3, kText, f_replace},
    {"Space", 1, 1, kText, f_space},
    {"String", 2, 2, kText, f_string},
    {"StrComp", 2, 3, kInt, f_strcomp},
    {"Chr", 1, 1, kText, f_chr},
    {"Asc", 1, 1, kInt, f_asc},
    // conversion and choice
    {"CBool", 1, 1, kBool, f_cbool, false, NullRule::Refused},
    {"CByte", 1, 1, ColumnType::Byte, f_cbyte, false, NullRule::Refused},
    {"CInt", 1, 1, kInt, f_cint, false, NullRule::Refused},
    {"CLng", 1, 1, kLong, f_clng, false, NullRule::Refused},
    {"CSng", 1, 1, ColumnType::Single, f_csng, false, NullRule::Refused},
    {"CDbl", 1, 1, kDouble, f_cdbl, false, NullRule::Refused},
    {"CCur", 1, 1, ColumnType::Currency, f_ccur, false, NullRule::Refused},
    {"CStr", 1, 1, kText, f_cstr},
    {"CDate", 1, 1, kDate, f_cdate, false, NullRule::Refused},
    {"Val", 1, 1, kDouble, f_val},
    {"Str", 1, 1, kText, f_str},
    {"Nz", 1, 2, kSame, not_called, true, NullRule::Handled},
    {"IIf", 3, 3, kSame, not_called, true, NullRule::Handled},
    {"Switch", 2, 64, kSame, not_called, true, NullRule::Handled},
    {"Choose", 2, 64, kSame, not_called, true, NullRule::Handled},
    {"IsNull", 1, 1, kBool, f_isnull, false, NullRule::Handled},
    {"IsNumeric", 1, 1, kBool, f_isnumeric, false, NullRule::Handled},
    {"IsDate", 1, 1, kBool, f_isdate, false, NullRule::Handled},
    // dates
    {"Date", 0, 0, kDate, f_date},
    {"Now", 0, 0, kDate, f_now},
    {"Time", 0, 0, kDate, f_time},
    {"Year", 1, 1, kInt, f_year},
    {"Month", 1, 1, kInt, f_month},
    {"Day", 1, 1, kInt, f_day},
    {"Hour", 1, 1, kInt, f_hour},
    {"Minute", 1, 1, kInt, f_minute},
    {"Second", 1, 1, kInt, f_second},
    {"Weekday", 1, 2, kInt, f_weekday},
    {"DateAdd", 3, 3, kDate, f_dateadd},
    {"DateDiff", 3, 5, kLong, f_datediff},
    {"DatePart", 2, 4, kInt, f_datepart},
    {"DateSerial", 3, 3, kDate, f_dateserial},
    {"DateValue", 1, 1, kDate, f_datevalue},
    {"TimeSerial", 3, 3, kDate, f_timeserial},
    {"TimeValue", 1, 1, kDate, f_timevalue},
    // numbers
    {"Abs", 1, 1, kSame, f_abs},
    {"Int", 1, 1, kSame, f_int},
    {"Fix", 1, 1, kSame, f_fix},
    {"Round", 1, 2, kSame, f_round},
    {"Sgn", 1, 1, kInt, f_sgn},
    {"Sqr", 1, 1, kDouble, f_sqr},
    {"Exp", 1, 1, kDouble, f_exp},
    {"Log", 1, 1, kDouble, f_log},
    // text of values
    {"Format", 1, 2, kText, f_format, false, NullRule::Handled},
};

}  // namespace

std::string regional_text(const Value& v) {
  if (v.null) return "";
  switch (v.type) {
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::Numeric:
    case ColumnType::Currency: {
      std::string s = text_of(v);
      std::replace(s.begin(), s.end(), '.', regional::kDecimal);
      return s;
    }
    case ColumnType::DateTime: {
      const double d = in_range(v.d, "the text of a date");
      const bool has_time = d != std::trunc(d), has_day = std::trunc(d) != 0;
      std::string s = has_day || !has_time ? format_date(d, regional::kShortDate) : "";
      if (has_time) s += (s.empty() ? "" : " ") + format_date(d, regional::kLongTime);
      return s;
    }
    default:
      return text_of(v);
  }
}

const Function* find_function(std::string_view name) {
  // Left$, Mid$, Format$...: the text-only forms behave the same here.
  if (!name.empty() && name.back() == '$') name.remove_suffix(1);
  for (const auto& f : kFunctions)
    if (names_equal(f.name, name)) return &f;
  return nullptr;
}

bool find_aggregate(std::string_view name, Aggregate& out) {
  static constexpr std::pair<std::string_view, Aggregate> kAggregates[] = {
      {"Count", Aggregate::Count}, {"Sum", Aggregate::Sum},     {"Avg", Aggregate::Avg},
      {"Min", Aggregate::Min},     {"Max", Aggregate::Max},     {"First", Aggregate::First},
      {"Last", Aggregate::Last},   {"StDev", Aggregate::StDev}, {"StDevP", Aggregate::StDevP},
      {"Var", Aggregate::Var},     {"VarP", Aggregate::VarP}};
  for (auto [n, a] : kAggregates)
    if (names_equal(n, name)) {
      out = a;
      return true;
    }
  return false;
}

}  // namespace jet::query
