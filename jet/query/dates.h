// Reading dates written as text: Jet's #date# literals and command-line
// values, into Jet's Date/Time (days since 1899-12-30, time as a fraction;
// the calendar is jet/data/dates.h).
#pragma once

#include <optional>
#include <string_view>

#include "jet/data/dates.h"

namespace jet::query {

// Accepts YYYY-MM-DD (or with /), M/D/YYYY as Jet's #literals# are written,
// each optionally followed by a time (" HH:MM[:SS] [AM|PM]" or "THH:MM:SS"),
// and a time alone. nullopt when the text is not such a date or names a day
// that does not exist.
std::optional<double> parse_date_text(std::string_view text);

}  // namespace jet::query
