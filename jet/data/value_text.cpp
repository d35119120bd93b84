#include "jet/data/value_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "jet/data/dates.h"
#include "jet/data/regional.h"

namespace jet {
namespace {

// Decimal digits of `units`, with `scale` of them after a decimal comma and
// trailing zeros of the fraction dropped.
std::string scaled_decimal(bool negative, std::string digits, int scale) {
  if (scale > 0) {
    if (static_cast<int>(digits.size()) <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - scale);
    std::string frac = digits.substr(digits.size() - scale);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    digits = frac.empty() ? whole : whole + regional::kDecimal + frac;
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
    if (c == '.') c = regional::kDecimal;
    if (c == 'e') c = 'E';
  }
  return s;
}

// The parts of a date written by a pattern of the regional settings: dd,
// mm and yyyy are the day, month and year, hh, nn and ss the hour, minute
// and second; anything else is written as it is.
std::string parts_text(const DateParts& p, std::string_view pattern) {
  struct Token {
    std::string_view name;
    int DateParts::*part;
  };
  static constexpr Token kTokens[] = {{"yyyy", &DateParts::year}, {"dd", &DateParts::day},
                                      {"mm", &DateParts::month},  {"hh", &DateParts::hour},
                                      {"nn", &DateParts::minute}, {"ss", &DateParts::second}};
  std::string out;
  char digits[16];
  for (size_t i = 0; i < pattern.size();) {
    const Token* token = nullptr;
    for (const Token& t : kTokens)
      if (pattern.substr(i, t.name.size()) == t.name) token = &t;
    if (!token) {
      out += pattern[i++];
      continue;
    }
    std::snprintf(digits, sizeof digits, "%0*d", static_cast<int>(token->name.size()), p.*token->part);
    out += digits;
    i += token->name.size();
  }
  return out;
}

// Days since 1899-12-30 (the fraction is the time of day) as the short date
// and the time; a date alone when there is no time, a time alone on day
// zero.
std::string date_text(double days) {
  if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return "";
  // Negative values count the date backwards but the time forwards.
  const DateParts p = date_parts(days);
  const int seconds = p.hour * 3600 + p.minute * 60 + p.second;
  const bool day_zero = p.year == 1899 && p.month == 12 && p.day == 30;
  const std::string date = parts_text(p, regional::kShortDate);
  const std::string time = parts_text(p, regional::kFieldTime);
  if (seconds == 0) return date;
  if (day_zero) return time;
  return date + " " + time;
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

std::string field_text(const Value& v) {
  if (v.null) return "";
  switch (v.type) {
    case ColumnType::Text:
    case ColumnType::Memo:
      return v.s;
    case ColumnType::Boolean:
      return std::string(v.i != 0 ? regional::kTrue : regional::kFalse);
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
      return std::to_string(v.i);
    case ColumnType::Currency:
      return currency_text(v.i);
    case ColumnType::Single:
    case ColumnType::Double:
      return double_text(v.d);
    case ColumnType::DateTime:
      return date_text(v.d);
    case ColumnType::Numeric:
      return numeric_text(v.s, v.i);
    case ColumnType::Guid:
      return guid_text(v.s);
    case ColumnType::Binary:
      return hex_text(v.s);
    case ColumnType::Ole:
    case ColumnType::Unknown0D:
    case ColumnType::Unknown11:
      return "";
  }
  return "";
}

}  // namespace jet
