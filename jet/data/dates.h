// Jet's Date/Time values (days since 1899-12-30, the time of day as a
// fraction) and the calendar: taken apart for their text, put together from
// a calendar day.
#pragma once

namespace jet {

// Jet's value of a calendar day and time of day. Before 1899-12-30 the day
// part is negative and the time still counts forward from midnight, as Jet
// stores it (1899-12-29 06:00 is -1.25).
double jet_date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A Jet Date/Time value taken apart (to the nearest second).
struct DateParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  int weekday = 7;  // 1 Sunday .. 7 Saturday
};
// Any double: a value outside Jet's dates (below) gives the parts of day 0.
DateParts date_parts(double value);

// Jet's dates run from 100-01-01 to 9999-12-31 23:59:59, the values
// -657434 to 2958465.99998843; false as well for NaN and the infinities.
bool date_in_range(double value);

}  // namespace jet
