#include "jobs/client_code.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "jet/data/make_value.h"
#include "jet/data/regional.h"
#include "jet/error.h"
#include "jobs/schema.h"

namespace jobs {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

size_t digits_from(std::string_view s, size_t at) {
  size_t end = at;
  while (end < s.size() && is_digit(s[end])) ++end;
  return end - at;
}

[[noreturn]] void not_a_number(std::string_view text) {
  throw jet::Error(jet::ErrorCode::InvalidArgument, "",
                   "the client code '" + std::string(text) + "' is not a number", -1,
                   {.field = std::string(schema::kCLICOD), .value = std::string(text)});
}

}  // namespace

jet::Value client_code_value(std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);

  size_t at = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) at = 1;
  const size_t whole = digits_from(s, at);
  if (whole == 0) not_a_number(text);
  size_t fraction = 0;
  if (at + whole < s.size()) {
    if (s[at + whole] != jet::regional::kDecimal) not_a_number(text);
    fraction = digits_from(s, at + whole + 1);
    if (fraction == 0 || at + whole + 1 + fraction != s.size()) not_a_number(text);
  }

  if (fraction == 0) {
    int64_t v = 0;
    const std::string_view digits = s.substr(at, whole);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      if (negative) v = -v;
      if (v >= INT32_MIN && v <= INT32_MAX) return jet::make_long(static_cast<int32_t>(v));
    }
  }
  // A fraction, or a number beyond a Long: no codcli can equal it, yet it is
  // a number, so it is compared as one rather than refused.
  std::string plain(s.substr(at));
  if (fraction != 0) plain[whole] = '.';
  double d = 0;
  if (std::from_chars(plain.data(), plain.data() + plain.size(), d).ec != std::errc())
    d = std::numeric_limits<double>::infinity();  // too many digits for a double: still no codcli
  return jet::make_double(negative ? -d : d);
}

}  // namespace jobs
