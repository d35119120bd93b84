#include "jet/write/write_group.h"

#include <algorithm>
#include <set>

#include "jet/storage/format.h"

namespace jet {
namespace {

uint16_t step_of(WritePhase phase) {
  return SlotChange{0, phase, 0, 0}.step();
}

// A page that changed otherwise than in slot flags goes out whole once, in
// the earliest step any of its changes has.
uint16_t whole_step(WritePhase phase, const std::vector<SlotChange>& changes) {
  uint16_t step = step_of(phase);
  for (const SlotChange& c : changes) step = std::min(step, c.step());
  return step;
}

}  // namespace

void WriteGroup::take(Pager& pager, uint32_t n, Page&& image, std::shared_ptr<const void> derived,
                      WritePhase phase, const std::vector<SlotChange>& changes, std::optional<Page> early) {
  pager.hold(n, std::move(image), std::move(derived));
  Held& h = pages_[n];
  if (changes.empty()) {
    if (h.whole && (h.early || early || phase != h.phase)) {
      // Changed again in another phase: the page goes out once, whole, in
      // the earliest of them.
      phase = std::min({h.phase, phase, h.early || early ? WritePhase::Index : phase});
      early.reset();
      h.early.reset();
    }
    h.phase = phase;
    h.whole = true;
    if (early) h.early = std::move(early);
    return;
  }
  h.changes.insert(h.changes.end(), changes.begin(), changes.end());
}

void WriteGroup::commit(Pager& pager) {
  if (pages_.empty()) return;
  File& file = pager.file();
  const Format& f = pager.format();
  const uint64_t ps = pager.page_size();
  auto sync = [&] {
    file.sync();
    ++flushes_;
  };
  // The steps this group has, in order.
  std::set<uint16_t> steps;
  for (const auto& [n, h] : pages_) {
    if (h.whole) steps.insert(whole_step(h.phase, h.changes));
    if (h.early) steps.insert(step_of(WritePhase::Index));
    for (const SlotChange& c : h.changes) steps.insert(c.step());
  }
  const uint16_t last_phase = step_of(WritePhase::Table);
  Page image;
  for (const uint16_t step : steps) {
    for (const auto& [n, h] : pages_) {
      PageRef held = pager.held(n);
      if (!held) continue;  // cannot happen: held until released below
      if (h.whole) {
        if (h.early && step == step_of(WritePhase::Index)) file.write(n * ps, *h.early);
        if (whole_step(h.phase, h.changes) == step) file.write(n * ps, *held);
        continue;
      }
      bool in_step = false, later = false;
      for (const SlotChange& c : h.changes) {
        in_step = in_step || c.step() == step;
        later = later || c.step() > step;
      }
      if (!in_step) continue;
      if (!later) {
        file.write(n * ps, *held);
        continue;
      }
      // The page as of this step: the flags of later steps not yet set.
      image.assign(held->begin(), held->end());
      for (const SlotChange& c : h.changes)
        if (c.step() > step) {
          const size_t at = f.data_row_table + 2u * c.row;
          image[at] = static_cast<uint8_t>(c.before & 0xFF);
          image[at + 1] = static_cast<uint8_t>(c.before >> 8);
        }
      file.write(n * ps, image);
    }
    // A row count alone is harmless: the next flush takes it.
    if (step < last_phase) sync();
  }
  for (const auto& [n, h] : pages_) pager.release_held(n);
  pages_.clear();
}

}  // namespace jet
