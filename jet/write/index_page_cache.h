// Decoded index pages kept between deletions: a run of deletions descends
// through the same root and node pages again and again, and decoding a page
// costs far more than using it. Pages a change edits are forgotten once the
// change is written. When the file may have changed behind our back (write
// access was given back and taken again), every kept page is checked
// against the file before its next use: a page read and compared is much
// cheaper than a page decoded.
#pragma once

#include <memory>
#include <unordered_map>

#include "jet/index/index_page.h"
#include "jet/schema/table_def.h"
#include "jet/write/entry_leaves.h"
#include "jet/write/page_edits.h"

namespace jet {

class IndexPageCache {
 public:
  // Page `n` as `edits` sees it; decoded pages nobody edited are kept.
  std::shared_ptr<const IndexPage> get(const Pager& pager, PageEdits& edits, uint32_t n);
  void forget(uint32_t n) { pages_.erase(n); }
  void clear() {
    pages_.clear();
    leaves_.clear();
  }
  // Every kept page must match the file again before it is used; where the
  // rows' entries lay is gathered again when next needed.
  void distrust() {
    for (auto& [n, kept] : pages_) kept.verified = false;
    leaves_.clear();
  }

  // Where the rows' entries of `index` lie (entry_leaves.h), gathered from
  // the file as the pager shows it at the first call since the cache was
  // made or last distrusted. Null when the tree could not be walked
  // (damage): the deletion then searches as it would without it.
  const EntryLeaves* entry_leaves(const Pager& pager, const TableDef& table, const RealIndex& index);

 private:
  // Enough for the upper levels and a good share of the leaves of several
  // large indexes, small enough to stay a few megabytes.
  static constexpr size_t kMaxPages = 2048;
  struct Kept {
    std::shared_ptr<const IndexPage> page;
    Page bytes;  // what it was decoded from
    bool verified = true;
  };
  std::unordered_map<uint32_t, Kept> pages_;
  // By tdef page and index number; empty optional: the walk failed.
  std::unordered_map<uint64_t, std::optional<EntryLeaves>> leaves_;
};

}  // namespace jet
