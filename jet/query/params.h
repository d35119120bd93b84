// Parameter values handed to a query: named ones and positional `?` ones,
// each a typed jet::Value. A value is only ever compared with, never turned
// into query text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jet/data/make_value.h"
#include "jet/data/value.h"

namespace jet {

// The values of one execution. A statement's parameter is either a name
// (declared with PARAMETERS, or any name that is no column of the sources)
// or a `?`; the n-th `?` of the text takes positional[n].
struct Params {
  std::vector<std::pair<std::string, Value>> named;
  std::vector<Value> positional;

  // Sets the value of a named parameter (names compare case-insensitively;
  // brackets are not part of the name: "[Client]" is set as "Client").
  Params& set(std::string_view name, Value v);
  // Appends the value of the next `?`.
  Params& add(Value v);
  // The named value, or nullptr.
  const Value* find(std::string_view name) const;
};

// Whether two parameter names are the same: case aside, and brackets aside
// ("[Forms]![f]![c]" is "Forms![f]!c" is "Forms!f!c").
bool same_param_name(std::string_view a, std::string_view b);

// Reads `text` as a value of `type` (long, double, currency, text, date,
// bool; case-insensitive), for command lines. Dates are YYYY-MM-DD with an
// optional THH:MM:SS or " HH:MM:SS". Throws InvalidArgument, naming the
// type and the text, when the text does not read as that type.
Value parse_typed_value(std::string_view type, std::string_view text);

}  // namespace jet
