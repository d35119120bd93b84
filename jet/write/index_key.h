// The one place the builder turns a row into the key of an index, so that
// it shares the engine's key encoding with every index reader and writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/data/value.h"
#include "jet/schema/table_def.h"
#include "jet/storage/header.h"

namespace jet {

// Replaces `out` with the key of `row` (values of `table.columns`, same
// order, each of its column's type) in `index`. Throws NotSupported when a
// key cannot be produced exactly.
void build_index_key(const Header& header, const TableDef& table, const RealIndex& index,
                     std::span<const Value> row, std::vector<uint8_t>& out);

// True when every column of the index is NULL in the row (Booleans never
// are).
bool index_key_all_null(const TableDef& table, const RealIndex& index, std::span<const Value> row);

// Whether the builder can make keys for a column of this type in an index,
// so that a table definition is refused before any row is written.
bool index_key_supported(const Column& column);

}  // namespace jet
