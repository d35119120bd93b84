#include "jet/write/index_page_cache.h"

namespace jet {

std::shared_ptr<const IndexPage> IndexPageCache::get(const Pager& pager, PageEdits& edits, uint32_t n) {
  if (edits.edited(n)) return std::make_shared<const IndexPage>(pager, n, edits.view(n));
  if (auto it = pages_.find(n); it != pages_.end()) return it->second;
  if (pages_.size() >= kMaxPages) pages_.clear();
  auto page = std::make_shared<const IndexPage>(pager, n, edits.view(n));
  pages_.emplace(n, page);
  return page;
}

}  // namespace jet
