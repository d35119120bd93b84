#include "jet/query/index_lookup.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>

#include "jet/database.h"
#include "jet/index/index_page.h"
#include "jet/storage/bytes.h"
#include "jet/storage/format.h"

namespace jet::query {
namespace {

// Where the entries of one index page lie, worked out from its bitmap:
// where each entry ends, and the bytes every entry after the first shares
// with the first (prefix compression: entry i is the first L bytes of entry
// 0 followed by its stored bytes).
struct Layout {
  uint32_t owner = 0;
  bool leaf = true;
  size_t tail_bytes = 4;
  uint32_t next = 0, tail = 0;
  size_t prefix = 0, base = 0;
  std::vector<uint16_t> ends;
};

Layout parse_layout(const Pager& pager, const TableDef& table, uint32_t n, const Page& page) {
  const Format& f = pager.format();
  const Bytes b(page);
  Layout l;
  const uint8_t type = b[0];
  if (type != kPageIndexNode && type != kPageIndexLeaf)
    pager.corrupt(
        n, "expected an index page of table '" + table.name + "', found page type " + std::to_string(type));
  l.leaf = type == kPageIndexLeaf;
  l.tail_bytes = l.leaf ? 4 : 8;
  l.owner = u32(b, f.idx_owner);
  l.next = u32(b, f.idx_next);
  l.tail = l.leaf ? 0 : u32(b, f.idx_tail);
  l.prefix = f.idx_prefix_size == 1 ? u8(b, f.idx_prefix) : u16(b, f.idx_prefix);
  l.base = f.idx_entries;
  size_t start = 0;
  l.ends.reserve(256);
  for_each_entry_end(b.subspan(f.idx_bitmap, f.idx_entries - f.idx_bitmap), [&](size_t end) {
    const size_t full = end - start + (l.ends.empty() ? 0 : l.prefix);
    if (l.base + end > b.size() || end <= start || full < l.tail_bytes)
      pager.corrupt(n, "an index entry does not fit its page");
    l.ends.push_back(static_cast<uint16_t>(end));
    start = end;
  });
  if (!l.ends.empty() && l.prefix > l.ends[0]) pager.corrupt(n, "index prefix longer than its first entry");
  return l;
}

// One index page read in place through its layout.
class PageView {
 public:
  PageView(uint32_t n, PageRef page, std::shared_ptr<const Layout> layout)
      : number_(n), page_(std::move(page)), l_(std::move(layout)) {}

  uint32_t number() const { return number_; }
  bool leaf() const { return l_->leaf; }
  uint32_t next() const { return l_->next; }
  uint32_t tail() const { return l_->tail; }
  size_t size() const { return l_->ends.size(); }

  // Bytewise order of entry i's key against `p`: <0 below, >=0 not below;
  // `has_prefix` tells whether the key starts with p.
  int compare(size_t i, std::span<const uint8_t> p, bool& has_prefix) const {
    const Entry e = entry(i);
    const size_t n = e.full - l_->tail_bytes;
    for (size_t k = 0; k < n; ++k) {
      if (k == p.size()) {
        has_prefix = true;
        return 1;
      }
      const uint8_t c = at(e, k);
      if (c != p[k]) {
        has_prefix = false;
        return c < p[k] ? -1 : 1;
      }
    }
    has_prefix = n == p.size();
    return has_prefix ? 0 : -1;
  }

  RowId row(size_t i) const {
    const Entry e = entry(i);
    const size_t k = e.full - l_->tail_bytes;
    return RowId{
        (static_cast<uint32_t>(at(e, k)) << 16) | (static_cast<uint32_t>(at(e, k + 1)) << 8) | at(e, k + 2),
        at(e, k + 3)};
  }
  uint32_t child(size_t i) const {
    const Entry e = entry(i);
    const size_t k = e.full - 4;
    return (static_cast<uint32_t>(at(e, k)) << 24) | (static_cast<uint32_t>(at(e, k + 1)) << 16) |
           (static_cast<uint32_t>(at(e, k + 2)) << 8) | at(e, k + 3);
  }

 private:
  // Entry i as stored: where its stored bytes start, how many bytes of the
  // shared prefix come before them, and its whole length.
  struct Entry {
    size_t start, shared, full;
  };
  Entry entry(size_t i) const {
    const size_t start = i == 0 ? 0 : l_->ends[i - 1];
    const size_t shared = i == 0 ? 0 : l_->prefix;
    return {start, shared, l_->ends[i] - start + shared};
  }
  // Byte k of the entry as if it were stored whole.
  uint8_t at(const Entry& e, size_t k) const {
    const Page& pg = *page_;
    if (k < e.shared) return pg[l_->base + k];
    return pg[l_->base + e.start + k - e.shared];
  }

  uint32_t number_;
  PageRef page_;
  std::shared_ptr<const Layout> l_;
};

}  // namespace

// Layouts kept by page, each with the stamp of the page image it was
// worked out from: a page read again or written has a new stamp, so a kept
// layout is only used while it still describes the bytes.
struct IndexViews::Impl {
  struct Kept {
    uint64_t stamp;
    std::shared_ptr<const Layout> layout;
  };
  std::unordered_map<uint32_t, Kept> views;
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

// Page n with its layout, worked out again unless the kept one is of the
// same page image.
PageView view(const Pager& pager, const TableDef& table, uint32_t n, IndexViews::Impl* cache) {
  if (n == 0 || n >= pager.page_count())
    pager.corrupt(-1, "an index of table '" + table.name + "' points at page " + std::to_string(n));
  Pager::Stamped got = pager.read_stamped(n);
  std::shared_ptr<const Layout> layout;
  if (cache) {
    auto it = cache->views.find(n);
    if (it != cache->views.end() && it->second.stamp == got.stamp) layout = it->second.layout;
  }
  if (!layout) {
    layout = std::make_shared<const Layout>(parse_layout(pager, table, n, *got.page));
    if (cache) {
      // Full: let an arbitrary layout go (the hash order is as good as random).
      if (cache->views.size() >= IndexViews::kMaxPages && !cache->views.count(n))
        cache->views.erase(cache->views.begin());
      cache->views[n] = {got.stamp, layout};
    }
  }
  if (layout->owner != table.page)
    pager.corrupt(n, "index page belongs to table page " + std::to_string(layout->owner) + ", not to '" +
                         table.name + "'");
  return PageView(n, std::move(got.page), std::move(layout));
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
    PageView page = view(pager, table, index.root, cache);
    for (int depth = 0; !page.leaf(); ++depth) {
      if (depth > 64)
        pager.corrupt(page.number(), "the index tree of '" + table.name + "' is too deep (a loop?)");
      const size_t i = first_not_below(page, prefix);
      uint32_t child = 0;
      if (i < page.size())
        child = page.child(i);
      else if (page.tail())
        child = page.tail();
      else if (page.size())
        child = page.child(page.size() - 1);
      else
        pager.corrupt(page.number(), "index node page has no children");
      page = view(pager, table, child, cache);
    }
    // Along the leaves while the keys start with the prefix.
    std::vector<RowId> rows;
    // Leaves visited after the first: a loop in the chain must not hang us.
    const uint32_t first = page.number();
    std::vector<uint32_t> seen;
    size_t i = first_not_below(page, prefix);
    while (true) {
      if (!page.leaf())
        pager.corrupt(page.number(), "a leaf of an index of '" + table.name + "' links to a node page");
      for (; i < page.size(); ++i) {
        bool has = false;
        page.compare(i, prefix, has);
        if (!has) return rows;
        rows.push_back(page.row(i));
      }
      const uint32_t next = page.next();
      if (next == 0) return rows;
      if (next == first || std::find(seen.begin(), seen.end(), next) != seen.end() ||
          seen.size() > pager.page_count())
        pager.corrupt(next, "the leaf pages of an index of '" + table.name + "' form a loop");
      seen.push_back(next);
      page = view(pager, table, next, cache);
      i = 0;
    }
  });
}

}  // namespace jet::query
