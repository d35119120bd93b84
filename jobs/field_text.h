// The text a bound text box shows for a field value: text as it is, whole
// numbers as plain decimal digits, NULL as the empty text.
#pragma once

#include <string>

#include "jet/data/value.h"

namespace jobs {

// UTF-8. Fractions use the decimal comma and dates the day/month/year form
// of the program's Spanish locale; nothing reads those forms back.
std::string field_text(const jet::Value& value);

}  // namespace jobs
