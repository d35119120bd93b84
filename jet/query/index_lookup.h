// Equality lookups through a file index: the rows whose index key starts
// with given key bytes, found by descending the tree once. Pages are read
// in place; where each entry lies is worked out once per page and kept,
// across lookups while the page stays the same.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "jet/data/table_scan.h"
#include "jet/schema/table_def.h"
#include "jet/storage/pager.h"

namespace jet::query {

// Where the entries of index pages lie, kept across lookups for at most
// kMaxPages pages (about half a kilobyte each), enough for every node and
// leaf of a 1,000,000-row index. Each is tied to the page image it was
// worked out from (Pager::read_stamped), so a page read again or written
// is worked out again; forget() and clear() only free the memory.
class IndexViews {
 public:
  static constexpr size_t kMaxPages = 8192;
  IndexViews();
  ~IndexViews();
  void clear();
  void forget(uint32_t page);
  struct Impl;

 private:
  friend std::vector<RowId> rows_with_key_prefix(const Pager&, const TableDef&, const RealIndex&,
                                                 std::span<const uint8_t>, IndexViews*);
  std::unique_ptr<Impl> impl_;
};

// Every row of `index` whose key begins with `prefix` (e.g. the key of its
// leading column), in index order. Throws Corrupt on a damaged tree (wrong
// page types or owners, entries that do not fit, a loop).
std::vector<RowId> rows_with_key_prefix(const Pager& pager, const TableDef& table, const RealIndex& index,
                                        std::span<const uint8_t> prefix, IndexViews* views = nullptr);

}  // namespace jet::query
