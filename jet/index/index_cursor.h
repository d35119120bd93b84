// Reading a real index in key order: a cursor over its leaf entries that can
// start at the first entry or at the first key >= a given key, and a
// depth-first walk of the whole tree that knows the path to every page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "jet/data/value.h"
#include "jet/index/index_page.h"
#include "jet/rows/table_scan.h"
#include "jet/schema/table_def.h"
#include "jet/storage/pager.h"

namespace jet {

// Walks the leaf entries of `index` (of `table`) in key order: descends from
// the root to a leaf, then follows the leaves' next pointers. Every page is
// checked: index page type (a leaf where a leaf must be), owner = the table's
// tdef page; a loop in the tree or the leaf chain is a Corrupt error, so a
// damaged file never makes the walk hang. Usage:
//   IndexCursor c(pager, table, index);
//   c.seek_first();              // or c.seek(key)
//   while (c.next()) use(c.current());
class IndexCursor {
 public:
  IndexCursor(const Pager& pager, const TableDef& table, const RealIndex& index);

  // Positions before the first entry of the index.
  void seek_first();
  // Positions before the first entry whose key is >= `key` (bytewise).
  void seek(Bytes key);
  // Moves to the next entry; false at the end (and before any seek).
  bool next();

  // REQUIRES: the last next() returned true.
  const IndexEntry& current() const { return leaf_->entries()[pos_ - 1]; }
  uint32_t leaf_page() const { return leaf_->number(); }

 private:
  IndexPage load(uint32_t page, const char* role) const;
  // Descends from the root to a leaf, at each node taking the child that
  // `choose` picks.
  void descend(const std::function<size_t(const IndexPage&)>& choose);
  void enter_leaf(IndexPage page);

  const Pager* pager_;
  const TableDef* table_;
  const RealIndex* index_;
  std::optional<IndexPage> leaf_;
  size_t pos_ = 0;                        // entries of leaf_ already returned
  std::unordered_set<uint32_t> visited_;  // leaves seen since the last seek
};

// The rows whose leading index column equals `value` (a NULL value finds
// the rows where it is NULL), in index order. `value` must be of the leading
// column's type (InvalidArgument otherwise); NotSupported when it cannot be
// encoded as a key (a text character or sort order without known codes).
std::vector<RowId> rows_with_leading_value(const Pager& pager, const TableDef& table, const RealIndex& index,
                                           const Value& value);

// The rows whose leading column holds the number `v`: Byte, Integer and Long
// columns compare `v` itself, Currency columns `v` whole units, Single and
// Double columns `v` as a float. A `v` the column cannot hold matches no row;
// a leading column of another type is InvalidArgument.
std::vector<RowId> rows_with_number(const Pager& pager, const TableDef& table, const RealIndex& index,
                                    int64_t v);

// One step of a path from the root: the page, and which child was taken
// (an entry position, or the number of entries for the tail child).
struct IndexPathStep {
  uint32_t page = 0;
  size_t child = 0;
};

// Visits every page of the tree depth-first, children in order (explicit
// entries, then the tail), calling fn(page, path) where `path` holds the
// ancestors' steps, root first. Checks types, owners and loops as the cursor
// does; `fn` may stop the walk by returning false.
void walk_index_tree(const Pager& pager, const TableDef& table, const RealIndex& index,
                     const std::function<bool(const IndexPage&, std::span<const IndexPathStep>)>& fn);

// The leaf entry pointing at `row`, found by visiting every leaf (no key
// needed): the path to it with the leaf's own step last (its `child` = the
// entry position). nullopt when no entry points there.
std::optional<std::vector<IndexPathStep>> find_row_entry(const Pager& pager, const TableDef& table,
                                                         const RealIndex& index, RowId row);

}  // namespace jet
