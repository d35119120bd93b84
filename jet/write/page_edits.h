// The pages one change will write, edited in memory until the whole change
// has been worked out and checked. Nothing reaches the file before apply(),
// so an error anywhere before it leaves the file as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "jet/storage/bytes.h"
#include "jet/storage/pager.h"

namespace jet {

// The phases of the write order (row_delete.cpp, rule 2, which says why it
// keeps the file readable after a crash between writes).
enum class WritePhase : uint8_t {
  Index = 0,    // index pages lose the row's entries; the row is still whole
  Row = 1,      // the row's data page: from here on the row is gone
  Orphans = 2,  // long values and overflow targets nothing points at any more
  Table = 3,    // the tdef's row count
};

// The write order (row_delete.cpp, rules 2 and 6) as one number: phase by
// phase, and within a phase the deepest cascaded rows first (`depth` counts the
// cascade steps away from the row asked for).
constexpr uint16_t write_step(WritePhase phase, uint8_t depth = 0) {
  return static_cast<uint16_t>(static_cast<unsigned>(phase) * 256u + 255u - depth);
}

// The phase a page goes out in, when it goes out whole. Its changes may
// belong to several phases; it goes out once, in the earliest of them, so
// that no change reaches the file later than its phase needs (what rides
// along early is a later phase's change, harmless ahead of its time:
// row_delete.cpp, rule 2).
class PagePhase {
 public:
  constexpr explicit PagePhase(WritePhase first) : phase_(first) {}
  // One more change of the page, needed by `phase`: the earliest wins.
  void add(WritePhase phase) {
    if (phase < phase_) phase_ = phase;
  }
  void add(PagePhase other) { add(other.phase_); }
  WritePhase phase() const { return phase_; }
  uint16_t step() const { return write_step(phase_); }

 private:
  WritePhase phase_;
};

// A row slot flagged deleted by a change: its slot entry before, the phase
// the change belongs to and, for rows, how many cascade steps away from the
// row asked for (deeper rows go out first).
struct SlotChange {
  uint16_t row;
  WritePhase phase;
  uint16_t before;
  uint8_t depth = 0;
  uint16_t step() const { return write_step(phase, depth); }
};

class WriteGroup;

class PageEdits {
 public:
  explicit PageEdits(const Pager& pager) : pager_(&pager) {}
  ~PageEdits();
  PageEdits(const PageEdits&) = delete;
  PageEdits& operator=(const PageEdits&) = delete;

  // The page as this change currently sees it (edited copy or stored page).
  Bytes view(uint32_t n);
  // A writable copy of the page, made on first use. A page edited first in
  // the index phase and then in a later one (an index page freed) goes out
  // twice: as it was after the index phase, then whole in the later phase.
  // Other pages edited in several phases are written whole in the earliest.
  Page& edit(uint32_t n, WritePhase phase);
  // Flags row slot `row` of data page `n` deleted (see slot_delete.h) in
  // `phase`. A page changed only this way can be written in more than one
  // phase, each time with the slots of that phase and the earlier ones.
  // Throws InvalidArgument, changing nothing, when there is no such slot.
  void delete_slot(uint32_t n, uint16_t row, WritePhase phase, uint8_t depth = 0);
  // What the pager's readers would work out from the page as now edited
  // (see Pager::peek), handed to the pager with it; the next edit() of the
  // page drops it.
  void set_derived(uint32_t n, std::shared_ptr<const PageDerived> derived);
  bool empty() const { return pages_.empty(); }
  bool edited(uint32_t n) const { return pages_.count(n) != 0; }
  // The pages this change edits, ascending.
  std::vector<uint32_t> pages() const;
  size_t size() const { return pages_.size(); }

  // Hands every page to `group`, which shows it to the pager's readers at
  // once and writes it, phase by phase, with the group's other pages (a
  // page edited in the index phase and freed later goes out twice: see
  // edit()). Lets go of the stored pages it looked at first, so that the
  // cache can take the new images into the same buffers. Nothing is
  // written here unless the group holds a page for a later phase that this
  // change edits in the index phase: then the group is written first. The
  // edits are spent afterwards; when that write fails, calling apply()
  // again hands over the pages not handed over yet.
  void apply(Pager& pager, WriteGroup& group);

 private:
  struct EditedPage {
    Page bytes;
    PagePhase out;  // when `bytes` go out whole
    std::shared_ptr<const PageDerived> derived{};
    std::vector<SlotChange> slots{};  // when only slot flags changed
    bool other = false;               // changed through edit()
    bool written = false;
    std::optional<Page> early{};  // the page as of an earlier phase, see edit()
    PagePhase early_out{WritePhase::Index};
  };
  // The entry of page `n`, made from the page as now seen on first use.
  EditedPage& edited(uint32_t n, WritePhase phase);
  const Pager* pager_;
  std::map<uint32_t, EditedPage> pages_;
  std::map<uint32_t, PageRef> seen_;
};

}  // namespace jet
