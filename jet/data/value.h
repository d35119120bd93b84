// A decoded column value. One small struct for every type keeps rows cheap
// to copy and compare; `type` says how to read the payload fields.
#pragma once

#include <cstdint>
#include <string>

namespace jet {

// Column type codes as stored in the column descriptor.
enum class ColumnType : uint8_t {
  Boolean = 0x01,
  Byte = 0x02,
  Integer = 0x03,
  Long = 0x04,
  Currency = 0x05,
  Single = 0x06,
  Double = 0x07,
  DateTime = 0x08,
  Binary = 0x09,
  Text = 0x0A,
  Ole = 0x0B,
  Memo = 0x0C,
  Unknown0D = 0x0D,
  Guid = 0x0F,
  Numeric = 0x10,
  Unknown11 = 0x11,
};

bool is_known_type(uint8_t code);
bool is_long_value(ColumnType t);     // Memo, OLE
const char* type_name(ColumnType t);  // canonical dump name: LONG, TEXT, ...

struct Value {
  ColumnType type = ColumnType::Long;
  bool null = true;
  // Boolean, Byte, Integer, Long: the value. Currency: units of 1/10000.
  // Numeric: the scale (digits after the point).
  int64_t i = 0;
  // Single (widened), Double, DateTime (days since 1899-12-30).
  double d = 0;
  // Text, Memo: WTF-8 (UTF-8 that may carry lone surrogates from UCS-2).
  // Binary, Ole, Guid: raw bytes. Numeric: sign byte + 16 magnitude bytes
  // (most significant first).
  std::string s;

  static Value make_null(ColumnType t) { return Value{t, true, 0, 0, {}}; }
};

}  // namespace jet
