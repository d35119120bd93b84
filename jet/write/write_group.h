// The writes of a group of deletions (those of about a second, or of one
// action of the user), held back and sent to the file phase by phase with a
// flush to stable storage between the phases, so that whichever of a
// group's writes a power cut lets reach the disk, and in whatever order,
// the file is in a state the write-order rules call harmless (see
// row_delete.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "jet/storage/pager.h"
#include "jet/write/page_edits.h"

namespace jet {

class WriteGroup {
 public:
  // Takes the new image of page `n`, to go out in `phase` (after the index
  // phase: a table definition, a freed index page, a usage map). The pager
  // shows it to every reader at once and holds it until the group is
  // written.
  void take(Pager& pager, uint32_t n, Page&& image, std::shared_ptr<const PageDerived> derived,
            PagePhase phase);
  // Takes slot flags of page `n` (rows, long values, overflow targets).
  // Every reader sees them at once (Pager::patch: no page stays in memory
  // for them); the page goes out once in each step one of them belongs to,
  // each time with the flags of that step and the earlier ones.
  void take_slots(Pager& pager, uint32_t n, const std::vector<SlotChange>& changes);

  bool empty() const { return pages_.empty(); }
  // Pages held whole, and pages with slot flags only.
  size_t held() const { return held_; }
  size_t size() const { return pages_.size(); }

  // Writes the group: a flush (the index pages written so far reach the
  // disk first), the data pages (the deepest cascaded rows first, a flush
  // after each level), a flush, the long values, overflow targets and freed
  // index pages, then the table definitions. The last step that writes is
  // not flushed: whatever part of it lands is harmless, also beside the
  // next group's index pages, and the next flush (the next group's first,
  // or the regular one) takes it. When a write or a flush fails the group
  // stays whole, and commit() may be called again.
  void commit(Pager& pager);

  // Flushes made by commits so far.
  size_t flushes() const { return flushes_; }

 private:
  struct Entry {
    bool whole = false;                     // held whole by the pager,
    PagePhase out{WritePhase::Table};       // to go out in this phase
    std::vector<SlotChange> changes{};      // else slot flags, each in its step
  };
  std::map<uint32_t, Entry> pages_;
  size_t held_ = 0;
  size_t flushes_ = 0;
};

}  // namespace jet
