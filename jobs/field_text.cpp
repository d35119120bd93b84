#include "jobs/field_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace jobs {
namespace {

// Decimal digits of `units`, with `scale` of them after a decimal comma and
// trailing zeros of the fraction dropped.
std::string scaled_decimal(bool negative, std::string digits, int scale) {
  if (scale > 0) {
    if (static_cast<int>(digits.size()) <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - scale);
    std::string frac = digits.substr(digits.size() - scale);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    digits = frac.empty() ? whole : whole + "," + frac;
  }
  if (negative && digits != "0") digits.insert(0, 1, '-');
  return digits;
}

std::string currency_text(int64_t units) {
  const bool negative = units < 0;
  // The magnitude of INT64_MIN does not fit in int64_t; unsigned arithmetic
  // keeps it exact.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  return scaled_decimal(negative, std::to_string(magnitude), 4);
}

// Numeric: a sign byte (non-zero for negative) then a 128-bit magnitude, most
// significant byte first; `scale` digits lie after the decimal point.
std::string numeric_text(const std::string& raw, int64_t scale) {
  if (raw.size() != 17) return "";
  std::array<uint32_t, 4> words{};  // most significant first
  for (size_t w = 0; w < 4; ++w)
    for (size_t b = 0; b < 4; ++b) words[w] = (words[w] << 8) | static_cast<uint8_t>(raw[1 + w * 4 + b]);
  std::string digits;
  bool zero = false;
  while (!zero) {
    uint64_t rem = 0;
    zero = true;
    for (uint32_t& word : words) {
      uint64_t cur = (rem << 32) | word;
      word = static_cast<uint32_t>(cur / 10);
      rem = cur % 10;
      if (word != 0) zero = false;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rem));
  }
  const int s = scale < 0 || scale > 38 ? 0 : static_cast<int>(scale);
  return scaled_decimal(raw[0] != 0, digits, s);
}

std::string double_text(double d) {
  if (!std::isfinite(d)) return "";
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d);
  if (ec != std::errc()) return "";
  std::string s(buf.data(), end);
  for (char& c : s) {
    if (c == '.') c = ',';
    if (c == 'e') c = 'E';
  }
  return s;
}

// Days since 1899-12-30 (the fraction is the time of day) as dd/mm/yyyy and
// hh:mm:ss; a date alone when there is no time, a time alone on day zero.
std::string date_text(double days) {
  if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return "";
  double whole = std::trunc(days);
  // Negative values count the date backwards but the time forwards.
  int64_t seconds = std::llround(std::fabs(days - whole) * 86400.0);
  int64_t day = static_cast<int64_t>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    day += days < 0 ? -1 : 1;
  }
  // Civil date from a day count (days since 1970-01-01 = day - 25569).
  int64_t z = day - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char date[32];
  char time[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%04lld", static_cast<int>(d), static_cast<int>(m),
                static_cast<long long>(y));
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  if (seconds == 0) return date;
  if (day == 0) return time;
  return std::string(date) + " " + time;
}

std::string guid_text(const std::string& raw) {
  if (raw.size() != 16) return "";
  auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(raw[i])); };
  // The first three groups are stored little-endian.
  static constexpr std::array<size_t, 16> order = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string s = "{";
  char hex[3];
  for (size_t k = 0; k < 16; ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) s += '-';
    std::snprintf(hex, sizeof hex, "%02X", byte(order[k]));
    s += hex;
  }
  return s + "}";
}

std::string hex_text(const std::string& raw) {
  std::string s;
  char hex[3];
  for (char c : raw) {
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
    s += hex;
  }
  return s;
}

}  // namespace

std::string field_text(const jet::Value& v) {
  if (v.null) return "";
  switch (v.type) {
    case jet::ColumnType::Text:
    case jet::ColumnType::Memo:
      return v.s;
    case jet::ColumnType::Boolean:
      return v.i != 0 ? "Verdadero" : "Falso";
    case jet::ColumnType::Byte:
    case jet::ColumnType::Integer:
    case jet::ColumnType::Long:
      return std::to_string(v.i);
    case jet::ColumnType::Currency:
      return currency_text(v.i);
    case jet::ColumnType::Single:
    case jet::ColumnType::Double:
      return double_text(v.d);
    case jet::ColumnType::DateTime:
      return date_text(v.d);
    case jet::ColumnType::Numeric:
      return numeric_text(v.s, v.i);
    case jet::ColumnType::Guid:
      return guid_text(v.s);
    case jet::ColumnType::Binary:
      return hex_text(v.s);
    case jet::ColumnType::Ole:
    case jet::ColumnType::Unknown0D:
    case jet::ColumnType::Unknown11:
      return "";
  }
  return "";
}

}  // namespace jobs
