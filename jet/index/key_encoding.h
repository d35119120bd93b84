// Index key bytes of column values, as Jet writes them: a flag byte per
// column (null / value, ascending / descending) followed by bytes that sort
// bytewise in the column's order. Text keys follow the General sort order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "jet/data/value.h"
#include "jet/schema/table_def.h"
#include "jet/storage/header.h"

namespace jet {

// Appends the key part of one index column: `col` holds `v` (v.type must be
// the column's type), sorted ascending or descending. Throws NotSupported for
// a value whose key we cannot produce exactly (a type without a known
// encoding, a sort order other than General, a character outside the code
// tables), and InvalidArgument when v.type does not match the column.
void append_column_key(std::vector<uint8_t>& out, const Header& header, const Column& col, bool ascending,
                       const Value& v);

// Appends the bytes every key part of text column `col` begins with when
// its value starts with `start`: the flag byte of a value, then
// append_text_key_start's bytes (same rules and errors).
void append_column_key_start(std::vector<uint8_t>& out, const Header& header, const Column& col, bool ascending,
                             std::string_view start);

// The whole key of a row in `index`: the column parts in index order.
// `row` holds the values of `table.columns`, same order. Same errors.
std::vector<uint8_t> encode_index_key(const Header& header, const TableDef& table, const RealIndex& index,
                                      const std::vector<Value>& row);

// True when every column of `index` is null in `row` (such rows have no
// entry in an ignore-nulls index). Booleans are never null.
bool index_columns_all_null(const TableDef& table, const RealIndex& index, const std::vector<Value>& row);

}  // namespace jet
