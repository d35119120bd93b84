#include "jet/write/index_page_cache.h"

#include <algorithm>

namespace jet {

std::shared_ptr<const IndexPage> IndexPageCache::get(const Pager& pager, PageEdits& edits, uint32_t n) {
  if (edits.edited(n)) return std::make_shared<const IndexPage>(pager, n, edits.view(n));
  Bytes now = edits.view(n);
  if (auto it = pages_.find(n); it != pages_.end()) {
    Kept& kept = it->second;
    if (kept.verified || std::equal(now.begin(), now.end(), kept.bytes.begin(), kept.bytes.end())) {
      kept.verified = true;
      return kept.page;
    }
    pages_.erase(it);
  }
  if (pages_.size() >= kMaxPages) pages_.clear();
  auto page = std::make_shared<const IndexPage>(pager, n, now);
  pages_.emplace(n, Kept{page, Page(now.begin(), now.end()), true});
  return page;
}

}  // namespace jet
