#include "jet/write/write_group.h"

#include <algorithm>
#include <set>

#include "jet/storage/bytes.h"
#include "jet/storage/format.h"

namespace jet {
namespace {

uint16_t deleted(uint16_t before) {
  return static_cast<uint16_t>(before | kSlotDeleted | kSlotOverflow);
}

}  // namespace

void WriteGroup::take(Pager& pager, uint32_t n, Page&& image, std::shared_ptr<const PageDerived> derived,
                      PagePhase phase) {
  Entry& e = pages_[n];
  // Slot flags and other changes on one page, or two images of it: it goes
  // out whole, in the earliest step of them all.
  for (const SlotChange& c : e.changes) phase.add(c.phase);
  e.changes.clear();
  if (e.whole) phase.add(e.out);
  pager.hold(n, std::move(image), std::move(derived));
  if (!e.whole) ++held_;
  e.whole = true;
  e.out = phase;
}

void WriteGroup::take_slots(Pager& pager, uint32_t n, const std::vector<SlotChange>& changes) {
  const Format& f = pager.format();
  Entry& e = pages_[n];
  if (e.whole) {
    // Held whole already (cannot happen for data pages): its image takes
    // the flags, and it goes out in the earliest step.
    Page image = *pager.held(n);
    for (const SlotChange& c : changes) {
      put_u16(image, f.data_row_table + 2u * c.row, deleted(c.before));
      e.out.add(c.phase);
    }
    pager.hold(n, std::move(image));
    return;
  }
  for (const SlotChange& c : changes) {
    pager.patch(n, static_cast<uint16_t>(f.data_row_table + 2u * c.row), deleted(c.before));
    e.changes.push_back(c);
  }
}

void WriteGroup::commit(Pager& pager) {
  if (pages_.empty()) return;
  File& file = pager.file();
  const Format& f = pager.format();
  auto sync = [&] {
    file.sync();
    ++flushes_;
  };
  // The steps this group has, in order.
  std::set<uint16_t> steps;
  for (const auto& [n, e] : pages_) {
    if (e.whole) steps.insert(e.out.step());
    for (const SlotChange& c : e.changes) steps.insert(c.step());
  }
  // The index pages written so far reach the disk before any row goes.
  sync();
  for (const uint16_t step : steps) {
    for (const auto& [n, e] : pages_) {
      if (e.whole) {
        if (e.out.step() == step) pager.write_bytes(n, 0, *pager.held(n));
        continue;
      }
      // Only the slot entries of this step: two bytes each, within one
      // sector, so each lands whole or not at all; nothing else of the page
      // needs writing, nor reading back.
      for (const SlotChange& c : e.changes) {
        if (c.step() != step) continue;
        const uint16_t v = deleted(c.before);
        uint8_t entry[2];
        put_u16(entry, 0, v);
        pager.write_bytes(n, f.data_row_table + 2u * c.row, entry);
      }
    }
    // After the last step no flush is needed: what it wrote is harmless
    // whichever part of it lands, also beside the next group's index
    // pages, and the next flush takes it.
    if (step != *steps.rbegin()) sync();
  }
  for (const auto& [n, e] : pages_) {
    if (e.whole)
      pager.release_held(n);
    else
      pager.release_patches(n);
  }
  pages_.clear();
  held_ = 0;
}

}  // namespace jet
