#include "jet/query/dates.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

namespace jet::query {
namespace {

bool leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool valid_day(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  return d <= kDays[m - 1] + (m == 2 && leap(y) ? 1 : 0);
}

// A small cursor over the text.
struct Reader {
  std::string_view s;
  size_t i = 0;
  void blanks() {
    while (i < s.size() && s[i] == ' ') ++i;
  }
  bool number(int& out, int max_digits) {
    size_t j = i;
    int v = 0;
    while (j < s.size() && j - i < static_cast<size_t>(max_digits) &&
           std::isdigit(static_cast<unsigned char>(s[j])))
      v = v * 10 + (s[j++] - '0');
    if (j == i) return false;
    out = v;
    i = j;
    return true;
  }
  bool eat(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool done() const { return i == s.size(); }
};

bool read_time(Reader& r, int& h, int& m, int& sec) {
  sec = 0;
  if (!r.number(h, 2) || !r.eat(':') || !r.number(m, 2)) return false;
  if (r.eat(':') && !r.number(sec, 2)) return false;
  r.blanks();
  if (r.i + 2 <= r.s.size()) {
    const std::string ampm = {static_cast<char>(std::toupper(static_cast<unsigned char>(r.s[r.i]))),
                              static_cast<char>(std::toupper(static_cast<unsigned char>(r.s[r.i + 1])))};
    if (ampm == "AM" || ampm == "PM") {
      if (h < 1 || h > 12) return false;
      if (ampm == "AM" && h == 12) h = 0;
      if (ampm == "PM" && h != 12) h += 12;
      r.i += 2;
    }
  }
  return h < 24 && m < 60 && sec < 60;
}

}  // namespace

std::optional<double> parse_date_text(std::string_view text) {
  Reader r{text};
  r.blanks();
  int a = 0, b = 0, c = 0, h = 0, mi = 0, sec = 0;
  const size_t start = r.i;
  if (!r.number(a, 4)) return std::nullopt;
  if (r.eat(':')) {  // a time alone
    r.i = start;
    if (!read_time(r, h, mi, sec)) return std::nullopt;
    r.blanks();
    if (!r.done()) return std::nullopt;
    return (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
  }
  int y = 0, m = 0, d = 0;
  const bool year_first = r.i - start == 4;
  char sep = 0;
  if (r.eat('-'))
    sep = '-';
  else if (r.eat('/'))
    sep = '/';
  else
    return std::nullopt;
  if (!r.number(b, 2) || !r.eat(sep)) return std::nullopt;
  const size_t year_at = r.i;
  if (!r.number(c, 4)) return std::nullopt;
  if (year_first) {
    y = a, m = b, d = c;
  } else {
    if (sep != '/') return std::nullopt;
    m = a, d = b, y = c;
    // A year of one or two digits is in the window Jet uses: 00-29 is
    // 2000-2029, 30-99 is 1930-1999. Three digits name no year.
    const size_t digits = r.i - year_at;
    if (digits == 3) return std::nullopt;
    if (digits <= 2) y += y < 30 ? 2000 : 1900;
  }
  if (r.i < text.size() && (text[r.i] == 'T' || text[r.i] == ' ')) {
    ++r.i;
    r.blanks();
    if (!r.done() && !read_time(r, h, mi, sec)) return std::nullopt;
  }
  r.blanks();
  if (!r.done() || !valid_day(y, m, d)) return std::nullopt;
  return jet_date(y, m, d, h, mi, sec);
}

}  // namespace jet::query
