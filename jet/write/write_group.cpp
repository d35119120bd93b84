#include "jet/write/write_group.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "jet/storage/bytes.h"
#include "jet/storage/format.h"

namespace jet {
namespace {

uint16_t deleted(uint16_t before) {
  return static_cast<uint16_t>(before | kSlotDeleted | kSlotOverflow);
}

}  // namespace

void WriteGroup::take(Pager& pager, uint32_t n, Page&& image, std::shared_ptr<const PageDerived> derived,
                      PagePhase phase, std::optional<Page> index_image) {
  Entry& e = pages_[n];
  // Slot flags and other changes on one page: it goes out whole, in the
  // earliest step of them all.
  for (const SlotChange& c : e.changes) phase.add(c.phase);
  e.changes.clear();
  if (phase.phase() != WritePhase::Index) {
    // A later image of a page the index phase changes: that phase gets the
    // page as of its last index-phase change.
    if (index_image) {
      if (!e.index_image) ++index_images_;
      e.index_image = std::move(index_image);
    } else if (e.whole && e.out.phase() == WritePhase::Index && !e.index_image) {
      e.index_image = Page(*pager.pinned(n));
      ++index_images_;
    }
  } else if (e.index_image) {
    // Changed in the index phase after a later image (only a damaged file
    // leads here; the caller commits first): once, whole, in the earliest.
    e.index_image.reset();
    --index_images_;
  }
  if (e.whole && !(e.index_image && e.out.phase() == WritePhase::Index)) phase.add(e.out);
  pager.pin(n, std::move(image), std::move(derived));
  if (!e.whole) ++pinned_;
  e.whole = true;
  e.out = phase;
  if (phase.phase() != WritePhase::Index) later_.insert(n);
}

bool WriteGroup::after_index(uint32_t n) const {
  return later_.contains(n);
}

void WriteGroup::take_slots(Pager& pager, uint32_t n, const std::vector<SlotChange>& changes) {
  const Format& f = pager.format();
  Entry& e = pages_[n];
  later_.insert(n);
  if (e.whole) {
    // Held whole already (cannot happen for data pages): its image takes
    // the flags, and it goes out in the earliest step.
    Page image = *pager.pinned(n);
    for (const SlotChange& c : changes) {
      put_u16(image, f.data_row_table + 2u * c.row, deleted(c.before));
      e.out.add(c.phase);
    }
    pager.pin(n, std::move(image));
    return;
  }
  for (const SlotChange& c : changes) {
    pager.patch(n, static_cast<uint16_t>(f.data_row_table + 2u * c.row), deleted(c.before));
    e.changes.push_back(c);
  }
}

void WriteGroup::spill(Pager& pager) {
  std::vector<uint32_t> out;
  for (const auto& [n, e] : pages_)
    if (e.whole && e.out.phase() == WritePhase::Index && !e.index_image && !later_.contains(n))
      out.push_back(n);
  std::sort(out.begin(), out.end());
  for (uint32_t n : out) pager.write_bytes(n, 0, *pager.pinned(n));
  for (uint32_t n : out) {
    pager.unpin(n);
    pages_.erase(n);
    --pinned_;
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
  constexpr uint16_t kIndexStep = write_step(WritePhase::Index);
  // The pages in ascending order, and the steps this group has, in order.
  std::vector<std::pair<uint32_t, const Entry*>> pages;
  pages.reserve(pages_.size());
  for (const auto& [n, e] : pages_) pages.emplace_back(n, &e);
  std::sort(pages.begin(), pages.end());
  std::set<uint16_t> steps;
  for (const auto& [n, e] : pages_) {
    if (e.whole) steps.insert(e.out.step());
    if (e.index_image) steps.insert(kIndexStep);
    for (const SlotChange& c : e.changes) steps.insert(c.step());
  }
  // The last step of the group before (not flushed) reaches the disk before
  // any row of this one goes: with this group's index pages, or now.
  if (!steps.contains(kIndexStep)) sync();
  for (const uint16_t step : steps) {
    for (const auto& [n, held] : pages) {
      const Entry& e = *held;
      if (e.whole) {
        if (step == kIndexStep && e.index_image) pager.write_bytes(n, 0, *e.index_image);
        if (e.out.step() == step) pager.write_bytes(n, 0, *pager.pinned(n));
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
    // whichever part of it lands, also beside the next group's first
    // step, and the next flush takes it.
    if (step != *steps.rbegin()) sync();
  }
  for (const auto& [n, e] : pages_) {
    if (e.whole)
      pager.unpin(n);
    else
      pager.release_patches(n);
  }
  pages_.clear();
  later_.clear();
  pinned_ = 0;
  index_images_ = 0;
}

}  // namespace jet
