// Removing the entry of a deleted row from an index tree, found by its row
// pointer, and keeping the tree valid: separators of the ancestors follow a
// leaf's new last entry, an emptied page leaves its siblings and parent and
// is freed, an emptied root becomes an empty leaf.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "jet/rows/table_scan.h"
#include "jet/schema/table_def.h"
#include "jet/write/index_page_cache.h"
#include "jet/write/page_edits.h"

namespace jet {

// Removes from `index` the leaf entry pointing at `row`. When `key` is
// given (the row's encoded key), the search descends straight to its leaf
// and falls back to visiting every leaf only if the entry is not there or
// that leaf holds a second entry for the row; every entry the visit finds
// pointing at the row is removed. Returns false when no entry points at the
// row (normal for a row whose key columns are all null in an ignore-nulls
// index); throws Corrupt when only the leaves' sibling chain, not the tree,
// leads to one. `counted_whole`: the table's census agreed in this
// generation (every index lists each live row once, jet/index/
// index_census.h), so an entry the key or the hint leads to is the row's
// only one, and its leaf is not searched for a second. Only `edits` change.
bool remove_index_entry(const Pager& pager, PageEdits& edits, IndexPageCache& cache, const TableDef& table,
                        const RealIndex& index, RowId row, const std::optional<std::vector<uint8_t>>& key,
                        bool counted_whole = false);

}  // namespace jet
