#include "jet/data/value.h"

namespace jet {

bool is_known_type(uint8_t code) {
  return (code >= 0x01 && code <= 0x0D) || code == 0x0F || code == 0x10 || code == 0x11;
}

bool is_long_value(ColumnType t) {
  return t == ColumnType::Memo || t == ColumnType::Ole;
}

const char* type_name(ColumnType t) {
  switch (t) {
    case ColumnType::Boolean:
      return "BOOLEAN";
    case ColumnType::Byte:
      return "BYTE";
    case ColumnType::Integer:
      return "INT";
    case ColumnType::Long:
      return "LONG";
    case ColumnType::Currency:
      return "MONEY";
    case ColumnType::Single:
      return "FLOAT";
    case ColumnType::Double:
      return "DOUBLE";
    case ColumnType::DateTime:
      return "SHORT_DATE_TIME";
    case ColumnType::Binary:
      return "BINARY";
    case ColumnType::Text:
      return "TEXT";
    case ColumnType::Ole:
      return "OLE";
    case ColumnType::Memo:
      return "MEMO";
    case ColumnType::Guid:
      return "GUID";
    case ColumnType::Numeric:
      return "NUMERIC";
    case ColumnType::Unknown0D:
      return "UNKNOWN_0D";
    case ColumnType::Unknown11:
      return "UNKNOWN_11";
  }
  return "UNKNOWN";
}

}  // namespace jet
