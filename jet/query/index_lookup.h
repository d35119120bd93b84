// Equality lookups through a file index: the rows whose index key starts
// with given key bytes, found by descending the tree once. Pages are read
// in place; where each entry lies is worked out once per cached image of a
// page and kept beside it in the page cache.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/rows/table_scan.h"
#include "jet/schema/table_def.h"
#include "jet/storage/pager.h"

namespace jet::query {

// Every row of `index` whose key begins with `prefix` (e.g. the key of its
// leading column), in index order. Throws Corrupt on a damaged tree (wrong
// page types or owners, entries that do not fit, a loop).
std::vector<RowId> rows_with_key_prefix(const Pager& pager, const TableDef& table, const RealIndex& index,
                                        std::span<const uint8_t> prefix);

}  // namespace jet::query
