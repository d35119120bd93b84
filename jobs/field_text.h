// The text a bound text box shows for a field value: text as it is, whole
// numbers as plain decimal digits, NULL as the empty text.
#pragma once

#include <string>

#include "jet/data/value.h"

namespace jobs {

// UTF-8: the engine's text of a field in a form, under the regional
// settings (jet/data/value_text.h); nothing reads it back.
std::string field_text(const jet::Value& value);

}  // namespace jobs
