#include "jet/write/write_group.h"

#include "jet/storage/format.h"

namespace jet {

void WriteGroup::take(Pager& pager, uint32_t n, Page&& image, std::shared_ptr<const void> derived,
                      WritePhase phase, const std::vector<SlotChange>& changes) {
  pager.hold(n, std::move(image), std::move(derived));
  Held& h = pages_[n];
  if (changes.empty()) {
    h.phase = phase;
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
  sync();
  Page image;
  for (uint8_t ph = static_cast<uint8_t>(WritePhase::Row); ph <= static_cast<uint8_t>(WritePhase::Table);
       ++ph) {
    const auto phase = static_cast<WritePhase>(ph);
    bool wrote = false;
    for (const auto& [n, h] : pages_) {
      PageRef held = pager.held(n);
      if (!held) continue;  // cannot happen: held until released below
      if (h.changes.empty()) {
        if (h.phase != phase) continue;
        file.write(n * ps, *held);
        wrote = true;
        continue;
      }
      bool in_phase = false, later = false;
      for (const SlotChange& c : h.changes) {
        in_phase = in_phase || c.phase == phase;
        later = later || c.phase > phase;
      }
      if (!in_phase) continue;
      if (!later) {
        file.write(n * ps, *held);
      } else {
        // The page as of this phase: the flags of later phases not yet set.
        image.assign(held->begin(), held->end());
        for (const SlotChange& c : h.changes)
          if (c.phase > phase) {
            const size_t at = f.data_row_table + 2u * c.row;
            image[at] = static_cast<uint8_t>(c.before & 0xFF);
            image[at + 1] = static_cast<uint8_t>(c.before >> 8);
          }
        file.write(n * ps, image);
      }
      wrote = true;
    }
    if (wrote && phase != WritePhase::Table) sync();
  }
  for (const auto& [n, h] : pages_) pager.release_held(n);
  pages_.clear();
}

}  // namespace jet
