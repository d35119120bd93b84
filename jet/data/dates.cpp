#include "jet/data/dates.h"

#include <cmath>
#include <cstdint>

namespace jet {
namespace {

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

}  // namespace

DateParts date_parts(double value) {
  DateParts p;
  // Beyond a few times Jet's range the day would not fit the arithmetic.
  if (!(std::fabs(value) < 1e9)) return p;
  double whole = std::trunc(value);
  long long secs = std::llround(std::fabs(value - whole) * 86400.0);
  if (secs >= 86400) {  // rounds up to the next day
    secs -= 86400;
    whole += value < 0 ? -1 : 1;
  }
  // days since 1970-01-01, then the civil date
  int64_t z = static_cast<int64_t>(whole) + days_from_civil(1899, 12, 30) + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  p.year = static_cast<int>(y);
  p.month = static_cast<int>(m);
  p.day = static_cast<int>(d);
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.second = static_cast<int>(secs % 60);
  // 1899-12-30 was a Saturday (7).
  const int64_t days = static_cast<int64_t>(whole);
  p.weekday = static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
  return p;
}

bool date_in_range(double value) {
  if (!(value > -657435.0 && value < 2958466.0)) return false;
  const DateParts p = date_parts(value);  // a time may round to the next day
  return p.year >= 100 && p.year <= 9999;
}

double jet_date(int year, int month, int day, int hour, int minute, int second) {
  const double days = static_cast<double>(days_from_civil(year, month, day) - days_from_civil(1899, 12, 30));
  const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  return days < 0 ? days - frac : days + frac;
}

}  // namespace jet
