// Where each row's entry of one index lies: its leaf page, gathered by one
// walk of the index tree. A deletion whose key for that index cannot be
// built (a sort order whose keys we do not know), or whose key the tree
// does not lead to, finds the row's leaf here, reads the row's key from its
// entry there and descends by that key, instead of visiting every leaf of
// the index for every row it deletes.
//
// Only a hint: the deletion checks what it says where it leads (one entry
// for the row on that leaf, and the tree leading to it by its key), so a
// stale hint costs the full search, never a wrong entry. Our own deletions
// keep it true: they take entries out of leaves and free emptied leaves,
// and never move an entry to another leaf. When another program may have
// written, or a repair rebuilt an index, it is dropped (IndexPageCache).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "jet/rows/table_scan.h"
#include "jet/schema/table_def.h"
#include "jet/storage/pager.h"

namespace jet {

class EntryLeaves {
 public:
  // Walks the tree of `index` once (every page checked as a cursor checks
  // it: Corrupt on a damaged tree).
  static EntryLeaves gather(const Pager& pager, const TableDef& table, const RealIndex& index);

  // The leaf holding the one entry of `row`; none when the walk found no
  // entry for it, or more than one.
  std::optional<uint32_t> leaf_of(RowId row) const;

  size_t memory_bytes() const { return places_.capacity() * sizeof(uint64_t); }

 private:
  // (page << 8 | row) << 32 | leaf, ascending; leaf 0 for a row found on
  // more than one entry.
  std::vector<uint64_t> places_;
};

}  // namespace jet
