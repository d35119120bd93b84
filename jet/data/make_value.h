// Short constructors for values, so that code building rows reads like the
// data it writes.
#pragma once

#include <cstdint>
#include <string>

#include "jet/data/value.h"

namespace jet {

inline Value make_value(ColumnType t, int64_t i) {
  return Value{t, false, i, 0, {}};
}
inline Value make_real(ColumnType t, double d) {
  return Value{t, false, 0, d, {}};
}
inline Value make_bytes(ColumnType t, std::string s) {
  return Value{t, false, 0, 0, std::move(s)};
}

inline Value make_bool(bool b) {
  return make_value(ColumnType::Boolean, b ? 1 : 0);
}
inline Value make_byte(uint8_t v) {
  return make_value(ColumnType::Byte, v);
}
inline Value make_int(int16_t v) {
  return make_value(ColumnType::Integer, v);
}
inline Value make_long(int32_t v) {
  return make_value(ColumnType::Long, v);
}
// Currency in units of 1/10000.
inline Value make_money(int64_t units) {
  return make_value(ColumnType::Currency, units);
}
inline Value make_double(double d) {
  return make_real(ColumnType::Double, d);
}
inline Value make_single(float f) {
  return make_real(ColumnType::Single, static_cast<double>(f));
}
// Days since 1899-12-30 00:00, fraction = time of day.
inline Value make_date(double days) {
  return make_real(ColumnType::DateTime, days);
}
// Text and Memo take UTF-8 (WTF-8); Binary and OLE raw bytes.
inline Value make_text(std::string s) {
  return make_bytes(ColumnType::Text, std::move(s));
}
inline Value make_memo(std::string s) {
  return make_bytes(ColumnType::Memo, std::move(s));
}
inline Value make_binary(std::string s) {
  return make_bytes(ColumnType::Binary, std::move(s));
}
inline Value make_ole(std::string s) {
  return make_bytes(ColumnType::Ole, std::move(s));
}
inline Value null_value(ColumnType t) {
  return Value::make_null(t);
}

}  // namespace jet
