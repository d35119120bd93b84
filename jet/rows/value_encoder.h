// Turns values into the bytes a row stores for them: the inverse of
// RowDecoder::value for every column type. Long values (Memo, OLE) come out
// as their raw data; the long-value writer decides where that data goes.
#pragma once

#include <cstdint>
#include <string>

#include "jet/data/value.h"
#include "jet/rows/row_encoder.h"
#include "jet/schema/table_def.h"
#include "jet/storage/format.h"

namespace jet {

// The field of a column that is not Memo/OLE. The column's type decides how
// the value is read (Value::i for integers, booleans and currency, Value::d
// for floats and dates, Value::s for text and bytes); `null` makes it NULL
// (a Boolean is then false). Throws InvalidArgument when the value does not
// fit the column (out of range, text too long, a character the code page
// lacks).
FieldBytes encode_field(Version version, const Column& column, const Value& value, uint16_t code_page);
// The same into `out`, reusing its buffer.
void encode_field(Version version, const Column& column, const Value& value, uint16_t code_page,
                  FieldBytes& out);

// The data of a Memo (encoded text) or OLE (bytes as given) value.
std::string encode_long_value_data(Version version, const Column& column, const Value& value,
                                   uint16_t code_page);

}  // namespace jet
