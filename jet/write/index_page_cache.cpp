#include "jet/write/index_page_cache.h"

#include <algorithm>

#include "jet/error.h"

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

const EntryLeaves* IndexPageCache::entry_leaves(const Pager& pager, const TableDef& table,
                                                const RealIndex& index) {
  const uint64_t id = uint64_t{table.page} << 32 | index.number;
  auto it = leaves_.find(id);
  if (it == leaves_.end()) {
    std::optional<EntryLeaves> gathered;
    try {
      gathered = EntryLeaves::gather(pager, table, index);
    } catch (const Error& e) {
      if (e.code() != ErrorCode::Corrupt) throw;
    }
    it = leaves_.emplace(id, std::move(gathered)).first;
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace jet
