#include "jet/query/index_lookup.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <unordered_map>

#include "jet/database.h"
#include "jet/storage/bytes.h"
#include "jet/storage/format.h"

namespace jet::query {
namespace {

// One index page read in place: where each entry ends, and the bytes every
// entry after the first shares with the first (prefix compression: entry i
// is the first L bytes of entry 0 followed by its stored bytes).
class PageView {
 public:
  PageView(const Pager& pager, const TableDef& table, uint32_t n, PageRef page)
      : number_(n), page_(std::move(page)) {
    const Format& f = pager.format();
    const Bytes b(*page_);
    const uint8_t type = b[0];
    if (type != kPageIndexNode && type != kPageIndexLeaf)
      pager.corrupt(
          n, "expected an index page of table '" + table.name + "', found page type " + std::to_string(type));
    leaf_ = type == kPageIndexLeaf;
    tail_bytes_ = leaf_ ? 4 : 8;
    if (u32(b, f.idx_owner) != table.page)
      pager.corrupt(n, "index page belongs to table page " + std::to_string(u32(b, f.idx_owner)) +
                           ", not to '" + table.name + "'");
    next_ = u32(b, f.idx_next);
    tail_ = leaf_ ? 0 : u32(b, f.idx_tail);
    prefix_ = f.idx_prefix_size == 1 ? u8(b, f.idx_prefix) : u16(b, f.idx_prefix);
    base_ = f.idx_entries;
    const size_t bitmap_bytes = f.idx_entries - f.idx_bitmap;
    size_t start = 0;
    ends_.reserve(256);
    for (size_t i = 0; i < bitmap_bytes; ++i) {
      for (unsigned bits = b[f.idx_bitmap + i]; bits; bits &= bits - 1) {
        const size_t end = i * 8 + static_cast<size_t>(std::countr_zero(bits));
        const size_t full = end - start + (ends_.empty() ? 0 : prefix_);
        if (base_ + end > b.size() || end <= start || full < tail_bytes_)
          pager.corrupt(n, "an index entry does not fit its page");
        ends_.push_back(static_cast<uint16_t>(end));
        start = end;
      }
    }
    if (!ends_.empty() && prefix_ > ends_[0]) pager.corrupt(n, "index prefix longer than its first entry");
  }

  uint32_t number() const { return number_; }
  const PageRef& page() const { return page_; }
  bool leaf() const { return leaf_; }
  uint32_t next() const { return next_; }
  uint32_t tail() const { return tail_; }
  size_t size() const { return ends_.size(); }

  // Bytewise order of entry i's key against `p`: <0 below, >=0 not below;
  // `has_prefix` tells whether the key starts with p.
  int compare(size_t i, std::span<const uint8_t> p, bool& has_prefix) const {
    const size_t n = key_size(i);
    for (size_t k = 0; k < n; ++k) {
      if (k == p.size()) {
        has_prefix = true;
        return 1;
      }
      const uint8_t c = at(i, k);
      if (c != p[k]) {
        has_prefix = false;
        return c < p[k] ? -1 : 1;
      }
    }
    has_prefix = n == p.size();
    return has_prefix ? 0 : -1;
  }

  RowId row(size_t i) const {
    const size_t k = full_size(i) - tail_bytes_;
    return RowId{
        (static_cast<uint32_t>(at(i, k)) << 16) | (static_cast<uint32_t>(at(i, k + 1)) << 8) | at(i, k + 2),
        at(i, k + 3)};
  }
  uint32_t child(size_t i) const {
    const size_t k = full_size(i) - 4;
    return (static_cast<uint32_t>(at(i, k)) << 24) | (static_cast<uint32_t>(at(i, k + 1)) << 16) |
           (static_cast<uint32_t>(at(i, k + 2)) << 8) | at(i, k + 3);
  }

 private:
  size_t stored_start(size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  size_t full_size(size_t i) const { return ends_[i] - stored_start(i) + (i == 0 ? 0 : prefix_); }
  size_t key_size(size_t i) const { return full_size(i) - tail_bytes_; }
  // Byte k of entry i as if it were stored whole.
  uint8_t at(size_t i, size_t k) const {
    const Page& pg = *page_;
    if (i > 0 && k < prefix_) return pg[base_ + k];
    return pg[base_ + stored_start(i) + k - (i == 0 ? 0 : prefix_)];
  }

  uint32_t number_;
  PageRef page_;
  bool leaf_ = true;
  size_t tail_bytes_ = 4;
  uint32_t next_ = 0, tail_ = 0;
  size_t prefix_ = 0, base_ = 0;
  std::vector<uint16_t> ends_;
};

}  // namespace

struct IndexViews::Impl {
  std::unordered_map<uint32_t, std::shared_ptr<const PageView>> views;
};

IndexViews::IndexViews() : impl_(std::make_unique<Impl>()) {}
IndexViews::~IndexViews() = default;
void IndexViews::clear() {
  impl_->views.clear();
}
void IndexViews::forget(uint32_t page) {
  impl_->views.erase(page);
}

namespace {

// Page n, parsed. A view kept from an earlier lookup holds the page's bytes
// as they were read; the engine forgets the views of pages our deletions
// write, and all of them when another program changed the file.
std::shared_ptr<const PageView> view(const Pager& pager, const TableDef& table, uint32_t n,
                                     IndexViews::Impl* cache) {
  if (cache) {
    auto it = cache->views.find(n);
    if (it != cache->views.end()) return it->second;
  }
  if (n == 0 || n >= pager.page_count())
    pager.corrupt(-1, "an index of table '" + table.name + "' points at page " + std::to_string(n));
  auto v = std::make_shared<const PageView>(pager, table, n, pager.read(n));
  if (cache) {
    // Full: let an arbitrary view go (the hash order is as good as random).
    if (cache->views.size() >= IndexViews::kMaxPages) cache->views.erase(cache->views.begin());
    cache->views.emplace(n, v);
  }
  return v;
}

// The first entry whose key is not below `p`.
size_t first_not_below(const PageView& v, std::span<const uint8_t> p) {
  size_t lo = 0, hi = v.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    bool has = false;
    if (v.compare(mid, p, has) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

std::vector<RowId> rows_with_key_prefix(const Pager& pager, const TableDef& table, const RealIndex& index,
                                        std::span<const uint8_t> prefix, IndexViews* views) {
  IndexViews::Impl* cache = views ? views->impl_.get() : nullptr;
  return guarded(pager, [&] {
    // Down: at a node, the first entry not below the prefix leads to the
    // child holding the first such key (a node entry is its child's last
    // entry); when there is none, the tail child.
    std::shared_ptr<const PageView> page = view(pager, table, index.root, cache);
    for (int depth = 0; !page->leaf(); ++depth) {
      if (depth > 64)
        pager.corrupt(page->number(), "the index tree of '" + table.name + "' is too deep (a loop?)");
      const size_t i = first_not_below(*page, prefix);
      uint32_t child = 0;
      if (i < page->size())
        child = page->child(i);
      else if (page->tail())
        child = page->tail();
      else if (page->size())
        child = page->child(page->size() - 1);
      else
        pager.corrupt(page->number(), "index node page has no children");
      page = view(pager, table, child, cache);
    }
    // Along the leaves while the keys start with the prefix.
    std::vector<RowId> rows;
    std::vector<uint32_t> seen;  // leaves visited: a loop in the chain must not hang us
    size_t i = first_not_below(*page, prefix);
    while (true) {
      if (std::find(seen.begin(), seen.end(), page->number()) != seen.end() ||
          seen.size() > pager.page_count())
        pager.corrupt(page->number(), "the leaf pages of an index of '" + table.name + "' form a loop");
      seen.push_back(page->number());
      if (!page->leaf())
        pager.corrupt(page->number(), "a leaf of an index of '" + table.name + "' links to a node page");
      for (; i < page->size(); ++i) {
        bool has = false;
        page->compare(i, prefix, has);
        if (!has) return rows;
        rows.push_back(page->row(i));
      }
      if (page->next() == 0) return rows;
      page = view(pager, table, page->next(), cache);
      i = 0;
    }
  });
}

}  // namespace jet::query
