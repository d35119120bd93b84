// The text a field's value shows in a form's text box, under the regional
// settings (jet/data/regional.h): text as it is, whole numbers as plain
// decimal digits, fractions with the decimal comma, dates as the short date
// and the time, booleans as Verdadero/Falso, NULL as the empty text. It is
// for showing only: nothing reads those forms back. (What CStr and & give
// is the query engine's: jet/query/functions.h.)
#pragma once

#include <string>

#include "jet/data/value.h"

namespace jet {

// UTF-8.
std::string field_text(const Value& value);

}  // namespace jet
