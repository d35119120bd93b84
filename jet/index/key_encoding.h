// Index key bytes of column values, as Jet writes them: a flag byte per
// column (null / value, ascending / descending) followed by bytes that sort
// bytewise in the column's order. Text keys follow the General sort order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "jet/data/value.h"
#include "jet/index/text_key.h"
#include "jet/schema/table_def.h"
#include "jet/storage/header.h"

namespace jet {

// Appends the key part of one index column: `col` holds `v` (v.type must be
// the column's type), sorted ascending or descending. Throws NotSupported for
// a value whose key we cannot produce exactly (a type without a known
// encoding, a sort order other than General, a character outside the code
// tables, a key that is not sure: see KeyCertainty), and InvalidArgument
// when v.type does not match the column.
void append_column_key(std::vector<uint8_t>& out, const Header& header, const Column& col, bool ascending,
                       const Value& v);
// The same, but a key that is not sure is written all the same, as our best
// reading, and reported in `certainty` instead of refused.
void append_column_key(std::vector<uint8_t>& out, const Header& header, const Column& col, bool ascending,
                       const Value& v, KeyCertainty& certainty);

// Appends the bytes every key part of text column `col` begins with when
// its value starts with `start`: the flag byte of a value, then
// append_text_key_start's bytes (same rules and errors).
void append_column_key_start(std::vector<uint8_t>& out, const Header& header, const Column& col,
                             bool ascending, std::string_view start);
void append_column_key_start(std::vector<uint8_t>& out, const Header& header, const Column& col,
                             bool ascending, std::string_view start, KeyCertainty& certainty);

// Whether append_column_key knows how to write keys for values of type
// `t`: a table definition can be refused before any row is written.
bool key_encoding_known(ColumnType t);

// Whether keys of `index` can be built at all: every column's type has an
// encoding and every text column a sort order whose keys are known. When
// not, encode_index_key_best throws NotSupported for every row.
bool index_keys_known(const Header& header, const TableDef& table, const RealIndex& index);

// Replaces `out` with the whole key of a row in `index`: the column parts
// in index order. `row` holds the values of `table.columns`, same order.
// Same errors, and InvalidArgument when an index column is not in the row.
void encode_index_key(const Header& header, const TableDef& table, const RealIndex& index,
                      std::span<const Value> row, std::vector<uint8_t>& out);
// The same, as a new vector.
std::vector<uint8_t> encode_index_key(const Header& header, const TableDef& table, const RealIndex& index,
                                      std::span<const Value> row);
// The key as far as the code tables know it, for callers that can live with
// a key that may not be Access's (a checker that calls such a key unfamiliar
// rather than wrong): returns whether it is sure, with the reason in
// `certainty` when not. Throws only what the strict form throws for other
// reasons (no code at all, unknown type or order, a bad row).
KeyCertainty encode_index_key_best(const Header& header, const TableDef& table, const RealIndex& index,
                                   std::span<const Value> row, std::vector<uint8_t>& out);

// True when every column of `index` is null in `row` (such rows have no
// entry in an ignore-nulls index). A Boolean column is never null: its key
// part is that of a value whatever the value says, as append_column_key
// writes it.
bool index_columns_all_null(const TableDef& table, const RealIndex& index, std::span<const Value> row);

}  // namespace jet
