// The writes of a group of deletions (those of about a second, or of one
// action of the user), held back and sent to the file phase by phase with a
// flush to stable storage between the phases, so that whichever of a
// group's writes a power cut lets reach the disk, and in whatever order,
// the file is in a state the write order calls harmless (row_delete.cpp,
// rules 2, 3 and 6).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jet/storage/pager.h"
#include "jet/write/page_edits.h"

namespace jet {

class WriteGroup {
 public:
  // Takes the new image of page `n`, to go out in `phase`. The pager shows
  // it to every reader at once and holds it until the group is written.
  // An index page the group holds for the index phase and now takes in a
  // later one (an index page freed) goes out twice: in the index phase as
  // it was after its last index-phase change (`index_image` when given,
  // else the image held so far), then whole in the later phase. Any other
  // page taken twice goes out once, in the earliest phase of them all.
  // REQUIRES: !after_index(n) when phase is the index phase (commit first).
  void take(Pager& pager, uint32_t n, Page&& image, std::shared_ptr<const PageDerived> derived,
            PagePhase phase, std::optional<Page> index_image = std::nullopt);
  // Takes slot flags of page `n` (rows, long values, overflow targets).
  // Every reader sees them at once (Pager::patch: no page stays in memory
  // for them); the page goes out once in each step one of them belongs to,
  // each time with the flags of that step and the earlier ones.
  void take_slots(Pager& pager, uint32_t n, const std::vector<SlotChange>& changes);
  // Whether the group holds page `n` to go out (also) after the index
  // phase: a change of it in the index phase would reach the file too late.
  bool after_index(uint32_t n) const;

  bool empty() const { return pages_.empty(); }
  // Pages pinned whole, and pages with slot flags only.
  size_t pinned_pages() const { return pinned_; }
  size_t size() const { return pages_.size(); }
  // Page images the group keeps in memory (held by the pager, and the
  // index-phase images of pages freed later).
  size_t images() const { return pinned_ + index_images_; }

  // Writes the pages held whole that go out in the index phase alone (no
  // later phase of theirs waits in the group), ascending, without a flush,
  // and lets them go. Index-phase writes may reach the disk in any order
  // and ahead of the rest of the group: until the group's rows go, what they
  // leave is a live row missing from an index, the harmless state, and the
  // rows wait for commit(), whose first flush puts these pages on the disk
  // before any row goes. So a group need not keep every index page it
  // changed in memory until it ends. A page changed again after this is
  // taken again, and goes out again. When a write fails the group stays
  // whole, and commit() writes it all.
  void spill(Pager& pager);

  // Writes the group in the write order (row_delete.cpp, rules 2, 3 and
  // 6), a flush between the steps; freed index pages go out with the long
  // values. A group without index pages flushes first, so
  // that the last step of the group before is on the disk before its rows
  // go. The last step that writes is not flushed: whatever part of it
  // lands is harmless, also beside the next group's first step, and the
  // next flush (the next group's first, or the regular one) takes it. When
  // a write or a flush fails the group stays whole, and commit() may be
  // called again.
  void commit(Pager& pager);

  // Flushes made by commits so far.
  size_t flushes() const { return flushes_; }

 private:
  struct Entry {
    bool whole = false;                 // pinned whole by the pager,
    PagePhase out{WritePhase::Table};   // to go out in this phase
    std::optional<Page> index_image{};  // and before, as of the index phase
    std::vector<SlotChange> changes{};  // else slot flags, each in its step
  };
  // By page number: asked once for every page of every deletion, among
  // many thousands (a map's search showed in the purge's profile); sorted
  // only when the group is written.
  std::unordered_map<uint32_t, Entry> pages_;
  // The pages that go out (also) after the index phase, for after_index():
  // asked of every index page a deletion changes, among many thousands.
  std::unordered_set<uint32_t> later_;
  size_t pinned_ = 0;
  size_t index_images_ = 0;
  size_t flushes_ = 0;
};

}  // namespace jet
