/*
 * Holds the values given to a statement's parameters, by name or by position, and builds such
 * values from a type name and a text. set and find prepare a name the same way and compare it with
 * same_param_name, so a value is found under either bracketed or bare spelling. Texts that do not
 * fit their type end in an InvalidArgument error.
 */
#include "jet/query/params.h"

#include <cmath>

#include "jet/error.h"
#include "jet/query/dates.h"
#include "jet/query/value_ops.h"
#include "jet/schema/table_def.h"

namespace jet {
namespace {

// Takes off one outer pair only, so [A]![B] becomes A]![B; same_param_name drops the remaining
// brackets when it compares.
std::string_view unbracket(std::string_view n) {
  if (n.size() >= 2 && n.front() == '[' && n.back() == ']') return n.substr(1, n.size() - 2);
  return n;
}

[[noreturn]] void unreadable(std::string_view type, std::string_view text) {
  throw Error(ErrorCode::InvalidArgument, "",
              "'" + std::string(text) + "' does not read as a value of type " + std::string(type));
}

std::string without_brackets(std::string_view n) {
  std::string out;
  out.reserve(n.size());
  for (char c : n)
    if (c != '[' && c != ']') out.push_back(c);
  return out;
}

}  // namespace

// Brackets are ignored at every depth: [Forms![A]!B] and Forms!A!B are the same name. Names
// without a [ skip the copying.
bool same_param_name(std::string_view a, std::string_view b) {
  if (a.find('[') == std::string_view::npos && b.find('[') == std::string_view::npos)
    return names_equal(a, b);
  return names_equal(without_brackets(a), without_brackets(b));
}

Params& Params::set(std::string_view name, Value v) {
  name = unbracket(name);
  for (auto& [n, value] : named)
    if (same_param_name(n, name)) {
      // A name set again replaces its value and keeps its first spelling, so named holds no
      // duplicates for find to choose between.
      value = std::move(v);
      return *this;
    }
  if (named.empty()) named.reserve(4);  // statements name few parameters
  named.emplace_back(std::string(name), std::move(v));
  return *this;
}

Params& Params::add(Value v) {
  positional.push_back(std::move(v));
  return *this;
}

const Value* Params::find(std::string_view name) const {
  name = unbracket(name);
  // The result points into named, so a later set that adds a name may leave it dangling.
  for (const auto& [n, value] : named)
    if (same_param_name(n, name)) return &value;
  return nullptr;
}

Value parse_typed_value(std::string_view type, std::string_view text) {
  if (names_equal(type, "text")) return make_text(std::string(text));
  if (names_equal(type, "bool")) {
    if (names_equal(text, "true") || text == "1" || text == "-1") return make_bool(true);
    if (names_equal(text, "false") || text == "0") return make_bool(false);
    unreadable(type, text);
  }
  if (names_equal(type, "date")) {
    auto d = query::parse_date_text(text);
    if (!d) unreadable(type, text);
    return make_date(*d);
  }
  const bool is_long = names_equal(type, "long"), is_double = names_equal(type, "double"),
             is_money = names_equal(type, "currency");
  // The type is checked before the text is read, so a wrong type name is reported even when the
  // text is bad too.
  if (!is_long && !is_double && !is_money)
    throw Error(ErrorCode::InvalidArgument, "",
                "unknown type '" + std::string(type) + "' (long, double, currency, text, date, bool)");
  Value n;
  if (!query::text_to_number(text, n)) unreadable(type, text);
  if (is_long) {
    if (n.type != ColumnType::Long) unreadable(type, text);  // decimals, or beyond the Long range
    return n;
  }
  const double d = query::as_double(n);
  if (is_double) return make_double(d);
  // Currency: at most four decimals, within the type's range.
  const double units = d * 10000;
  if (std::fabs(units) > 9.2e18 ||
      std::fabs(units - std::nearbyint(units)) > 1e-6 * std::max(1.0, std::fabs(units)))
    unreadable(type, text);
  // Money is a whole count of ten-thousandths: 12.5 becomes 125000. The 9.2e18 limit above keeps
  // the count within int64_t.
  return make_money(static_cast<int64_t>(std::llround(units)));
}

}  // namespace jet
