// The regional settings that the text of a value depends on, in one place,
// for the engine (Format, CStr and & in jet/query/functions.cpp) and the
// program alike (a field's text in a form: jet/data/value_text.h, and a
// number the user types: jobs/client_code.cpp). The users' machines run
// with Spanish (Spain) settings, so that is what Format(x, "Currency"), a
// date's short form and the names of months and days follow.
#pragma once

#include <string_view>

namespace jet::regional {

inline constexpr char kDecimal = ',';
inline constexpr char kThousands = '.';
inline constexpr std::string_view kCurrencySuffix = " \xE2\x82\xAC";  // "1.234,50 €"
inline constexpr int kCurrencyDigits = 2;
inline constexpr std::string_view kShortDate = "dd/mm/yyyy";
inline constexpr std::string_view kMediumDate = "dd-mmm-yy";
inline constexpr std::string_view kLongDate = "dddd, d \"de\" mmmm \"de\" yyyy";
inline constexpr std::string_view kLongTime = "h:nn:ss";
inline constexpr std::string_view kShortTime = "hh:nn";
// The time of day as a form's text box shows it beside (or without) the
// short date.
inline constexpr std::string_view kFieldTime = "hh:nn:ss";
inline constexpr std::string_view kYes = "S\xC3\xAD", kNo = "No";
inline constexpr std::string_view kTrue = "Verdadero", kFalse = "Falso";
inline constexpr std::string_view kOn = "Activado", kOff = "Desactivado";

inline constexpr std::string_view kMonths[12] = {"enero",      "febrero", "marzo",     "abril",
                                                 "mayo",       "junio",   "julio",     "agosto",
                                                 "septiembre", "octubre", "noviembre", "diciembre"};
inline constexpr std::string_view kMonthsShort[12] = {"ene", "feb", "mar", "abr", "may", "jun",
                                                      "jul", "ago", "sep", "oct", "nov", "dic"};
// Sunday first, as Weekday counts.
inline constexpr std::string_view kDays[7] = {"domingo",
                                              "lunes",
                                              "martes",
                                              "mi\xC3\xA9rcoles",
                                              "jueves",
                                              "viernes",
                                              "s\xC3\xA1"
                                              "bado"};
inline constexpr std::string_view kDaysShort[7] = {"dom",
                                                   "lun",
                                                   "mar",
                                                   "mi\xC3\xA9",
                                                   "jue",
                                                   "vie",
                                                   "s\xC3\xA1"
                                                   "b"};

}  // namespace jet::regional
