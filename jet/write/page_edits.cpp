#include "jet/write/page_edits.h"

#include <vector>

namespace jet {

Bytes PageEdits::view(uint32_t n) {
  if (auto it = pages_.find(n); it != pages_.end()) return Bytes(it->second.bytes);
  auto it = seen_.find(n);
  if (it == seen_.end()) it = seen_.emplace(n, pager_->read(n)).first;
  return Bytes(*it->second);
}

Page& PageEdits::edit(uint32_t n, WritePhase phase) {
  auto it = pages_.find(n);
  if (it == pages_.end()) {
    Bytes current = view(n);
    it = pages_.emplace(n, Pending{Page(current.begin(), current.end()), phase, {}}).first;
  } else if (phase < it->second.phase) {
    it->second.phase = phase;
  }
  it->second.derived.reset();
  return it->second.bytes;
}

void PageEdits::set_derived(uint32_t n, std::shared_ptr<const void> derived) {
  if (auto it = pages_.find(n); it != pages_.end()) it->second.derived = std::move(derived);
}

std::vector<uint32_t> PageEdits::pages() const {
  std::vector<uint32_t> out;
  for (const auto& [n, p] : pages_) out.push_back(n);
  return out;
}

void PageEdits::apply(Pager& pager) {
  seen_.clear();
  for (uint8_t phase = 0; phase <= static_cast<uint8_t>(WritePhase::Table); ++phase)
    for (const auto& [n, p] : pages_)
      if (static_cast<uint8_t>(p.phase) == phase) pager.write(n, p.bytes, p.derived);
}

}  // namespace jet
