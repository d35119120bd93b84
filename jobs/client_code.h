// The client code of a client-job row as the number that the job selection
// compares codcli with, read from the text that its bound box shows.
#pragma once

#include <string_view>

#include "jet/data/value.h"

namespace jobs {

// Reads the text of Text1(0) as a number: blanks around it, a sign, digits
// and a fractional part after the decimal comma of the regional settings
// (jet/data/regional.h; the form in which the bound boxes show fractions)
// are accepted. A whole number within the range of a
// Long comes out as a Long, any other number as a Double. Anything else
// (letters, a lone sign, a text of blanks, a point, grouping) throws
// jet::Error (InvalidArgument) whose facts name the field CLICOD and the text.
jet::Value client_code_value(std::string_view text);

}  // namespace jobs
