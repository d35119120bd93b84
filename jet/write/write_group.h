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
#include <optional>
#include <vector>

#include "jet/storage/pager.h"
#include "jet/write/page_edits.h"

namespace jet {

class WriteGroup {
 public:
  // Takes the new image of page `n`. The pager shows it to every reader at
  // once and holds it until the group is written. A page whose only changes
  // are slot flags (`changes`) goes out once in each phase one of them
  // belongs to, each time with the changes of that phase and the earlier
  // ones; any other page goes out in `phase`, and also, when `early` is
  // given, as `early` in the index phase before (an index page the group
  // frees: first as the tree leaves it, then freed).
  void take(Pager& pager, uint32_t n, Page&& image, std::shared_ptr<const void> derived, WritePhase phase,
            const std::vector<SlotChange>& changes, std::optional<Page> early = {});

  bool empty() const { return pages_.empty(); }
  size_t size() const { return pages_.size(); }

  // Writes the group: the index pages, a flush, the data pages (the
  // deepest cascaded rows first, a flush after each level), the long values,
  // overflow targets and freed index pages, a flush, the table definitions.
  // The last phase is left for the next regular flush: a row count alone is
  // harmless, also beside the next group's index pages. When a write or a
  // flush fails the group stays whole, and commit() may be called again.
  void commit(Pager& pager);

  // Flushes made by commits so far.
  size_t flushes() const { return flushes_; }

 private:
  struct Held {
    bool whole = false;                    // changed otherwise than in slot flags:
    WritePhase phase = WritePhase::Table;  // goes out whole in this phase
    std::vector<SlotChange> changes;
    std::optional<Page> early;  // written in the index phase first
  };
  std::map<uint32_t, Held> pages_;
  size_t flushes_ = 0;
};

}  // namespace jet
