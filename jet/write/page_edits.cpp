#include "jet/write/page_edits.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "jet/storage/format.h"
#include "jet/write/slot_delete.h"
#include "jet/write/write_group.h"

namespace jet {

namespace {

Page copy_of(const Pager& pager, Bytes current) {
  Page p = pager.spare_buffer();
  p.assign(current.begin(), current.end());
  return p;
}

}  // namespace

PageEdits::~PageEdits() {
  for (auto& [n, p] : pages_) pager_->give_back(std::move(p.bytes));
}
Bytes PageEdits::view(uint32_t n) {
  if (auto it = pages_.find(n); it != pages_.end()) return Bytes(it->second.bytes);
  auto it = seen_.find(n);
  if (it == seen_.end()) it = seen_.emplace(n, pager_->read(n)).first;
  return Bytes(*it->second);
}

PageEdits::EditedPage& PageEdits::edited(uint32_t n, WritePhase phase) {
  auto it = pages_.find(n);
  if (it == pages_.end())
    it = pages_.emplace(n, EditedPage{.bytes = copy_of(*pager_, view(n)), .out = PagePhase(phase)}).first;
  return it->second;
}

Page& PageEdits::edit(uint32_t n, WritePhase phase) {
  const bool fresh = !edited(n);
  EditedPage& p = edited(n, phase);
  if (!fresh) {
    if (phase > p.out.phase() && p.slots.empty() && !p.early) {
      // Changed in an earlier phase already: that phase gets the page as
      // it is now, this one the page with what follows.
      p.early = p.bytes;
      p.early_out = p.out;
      p.out = PagePhase(phase);
    } else if (phase < p.out.phase()) {
      // A page changed again in an earlier phase than its later image goes
      // out whole once, in the earliest.
      if (p.early) {
        p.out.add(p.early_out);
        p.early.reset();
      }
      p.out.add(phase);
    }
  }
  p.derived.reset();
  p.other = true;
  return p.bytes;
}

void PageEdits::delete_slot(uint32_t n, uint16_t row, WritePhase phase, uint8_t depth) {
  EditedPage& p = edited(n, phase);
  p.out.add(phase);
  p.derived.reset();
  const uint16_t before = jet::delete_slot(pager_->format(), p.bytes, row);
  p.slots.push_back({row, phase, before, depth});
}

void PageEdits::set_derived(uint32_t n, std::shared_ptr<const PageDerived> derived) {
  if (auto it = pages_.find(n); it != pages_.end()) it->second.derived = std::move(derived);
}

std::vector<uint32_t> PageEdits::pages() const {
  std::vector<uint32_t> out;
  for (const auto& [n, p] : pages_) out.push_back(n);
  return out;
}

void PageEdits::apply(Pager& pager, WriteGroup& group) {
  seen_.clear();
  for (auto& [n, p] : pages_) {
    if (p.written) continue;
    if (!p.other && !p.slots.empty()) {
      // Slot flags alone go out phase by phase with the group.
      group.take_slots(pager, n, p.slots);
      p.written = true;
      continue;
    }
    if (p.early && p.early_out.phase() != WritePhase::Index) {
      // Written once, whole, in the earliest phase.
      p.out.add(p.early_out);
      p.early.reset();
    }
    // A page the group holds for a later phase would go out ahead of it.
    if ((p.early || p.out.phase() == WritePhase::Index) && group.after_index(n)) group.commit(pager);
    group.take(pager, n, std::move(p.bytes), p.derived, p.out, std::move(p.early));
    p.early.reset();
    p.written = true;
  }
}

}  // namespace jet
