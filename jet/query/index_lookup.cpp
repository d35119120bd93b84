#include "jet/query/index_lookup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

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
  // The first and last entries' words (entry_word): the bounds a search
  // interpolates between.
  uint64_t first_word = 0, last_word = 0;
};

// Eight key bytes of entry i from the end of the bytes all entries share,
// read as one big-endian number (zeros past the end of its key). Keys sort
// bytewise, so these numbers never decrease along a page.
uint64_t entry_word(const Layout& l, const Page& page, size_t i) {
  const size_t start = i == 0 ? 0 : l.ends[i - 1];
  const size_t shared = i == 0 ? 0 : l.prefix;
  const size_t key = l.ends[i] - start + shared - l.tail_bytes;
  uint64_t w = 0;
  for (size_t k = l.prefix; k < l.prefix + 8; ++k) {
    uint8_t c = 0;
    if (k < key) c = k < shared ? page[l.base + k] : page[l.base + start + k - shared];
    w = (w << 8) | c;
  }
  return w;
}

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
  if (!l.ends.empty()) {
    l.first_word = entry_word(l, page, 0);
    l.last_word = entry_word(l, page, l.ends.size() - 1);
  }
  return l;
}

// One index page read in place through its layout. It holds neither: both
// are the pager's, valid until the next page is read (see Pager::peek), so
// a view is dropped as soon as the next page is asked for.
class PageView {
 public:
  PageView(uint32_t n, const Page* page, const Layout* layout) : number_(n), page_(page), l_(layout) {}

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
    // The key is the shared bytes (at the start of entry 0) followed by the
    // entry's stored bytes: compared with p in those two runs.
    const size_t m = std::min(n, p.size());
    const size_t first = std::min(e.shared, m);
    const uint8_t* bytes = page_->data() + l_->base;
    int c = first ? std::memcmp(bytes, p.data(), first) : 0;
    if (c == 0 && m > first) c = std::memcmp(bytes + e.start, p.data() + first, m - first);
    if (c != 0) {
      has_prefix = false;
      return c < 0 ? -1 : 1;
    }
    if (n > p.size()) {  // longer than p, and starts with it
      has_prefix = true;
      return 1;
    }
    has_prefix = n == p.size();
    return has_prefix ? 0 : -1;
  }

  // Where searches may interpolate: the words of the first and last
  // entries, and p's word from the same byte on (false when p does not
  // start with the bytes every entry shares, or ends before them).
  uint64_t first_word() const { return l_->first_word; }
  uint64_t last_word() const { return l_->last_word; }
  bool word_of(std::span<const uint8_t> p, uint64_t& w) const {
    if (l_->ends.empty() || p.size() <= l_->prefix) return false;
    const Page& pg = *page_;
    for (size_t k = 0; k < l_->prefix; ++k)
      if (p[k] != pg[l_->base + k]) return false;
    w = 0;
    for (size_t k = l_->prefix; k < l_->prefix + 8; ++k) w = (w << 8) | (k < p.size() ? p[k] : 0);
    return true;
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
  const Page* page_;
  const Layout* l_;
};

// Page n with its layout, worked out once for each image of the page the
// cache holds and kept with it.
PageView view(const Pager& pager, const TableDef& table, uint32_t n) {
  if (n == 0 || n >= pager.page_count())
    pager.corrupt(-1, "an index of table '" + table.name + "' points at page " + std::to_string(n));
  const Pager::Peek got = pager.peek(n);
  const auto* layout = static_cast<const Layout*>(got.derived->get());
  if (!layout) {
    auto made = std::make_shared<const Layout>(parse_layout(pager, table, n, *got.page));
    layout = made.get();
    *got.derived = std::move(made);
  }
  if (layout->owner != table.page)
    pager.corrupt(n, "index page belongs to table page " + std::to_string(layout->owner) + ", not to '" +
                         table.name + "'");
  return PageView(n, got.page, layout);
}

// The first entry whose key is not below `p`.
size_t first_not_below(const PageView& v, std::span<const uint8_t> p) {
  size_t lo = 0, hi = v.size();  // entries before lo are below p, from hi on not
  auto below = [&](size_t i) {
    bool has = false;
    return v.compare(i, p, has) < 0;
  };
  // Read as numbers from the bytes they all share, the keys of a page grow
  // with the entries' positions, often about evenly (numbers, codes). When
  // p falls between the first and the last, guess its place from them and
  // look there and a few entries away before halving: a page that is not in
  // the processor's cache then costs a few memory reads rather than one for
  // each halving. Every look is an exact comparison: a bad guess costs
  // time, never a wrong answer.
  uint64_t x = 0;
  if (hi > 16 && v.word_of(p, x) && v.first_word() < x && x <= v.last_word()) {
    const uint64_t a = v.first_word(), b = v.last_word();
    const size_t last = hi - 1;
    const auto share = static_cast<long double>(x - a) / static_cast<long double>(b - a);
    const size_t g = std::min(last, static_cast<size_t>(share * static_cast<long double>(last)));
    constexpr size_t kStep = 4;
    if (below(g)) {
      lo = g + 1;
      if (g + kStep < hi) {
        if (below(g + kStep))
          lo = g + kStep + 1;
        else
          hi = g + kStep;
      }
    } else {
      hi = g;
      if (g >= lo + kStep) {
        if (below(g - kStep))
          lo = g - kStep + 1;
        else
          hi = g - kStep;
      }
    }
  }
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
                                        std::span<const uint8_t> prefix) {
  return guarded(pager, [&] {
    // Down: at a node, the first entry not below the prefix leads to the
    // child holding the first such key (a node entry is its child's last
    // entry); when there is none, the tail child.
    PageView page = view(pager, table, index.root);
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
      page = view(pager, table, child);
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
      page = view(pager, table, next);
      i = 0;
    }
  });
}

}  // namespace jet::query
