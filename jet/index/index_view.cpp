#include "jet/index/index_view.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "jet/index/index_page.h"
#include "jet/storage/bytes.h"
#include "jet/storage/format.h"

namespace jet {
namespace {

// Eight key bytes of entry i from the end of the bytes all entries share,
// read as one big-endian number (zeros past the end of its key). Keys sort
// bytewise, so these numbers never decrease along a page.
uint64_t entry_word(const IndexLayout& l, const uint8_t* page, size_t i) {
  const size_t start = i == 0 ? 0 : l.ends[i - 1];
  const size_t shared = i == 0 ? 0 : l.prefix;
  const size_t key = l.ends[i] - start + shared - l.tail_bytes;
  // The shared bytes end where the word starts, so its bytes lie in one
  // run: entry 0's from the end of the shared bytes, any other's at the
  // start of what it stores.
  const size_t n = key > l.prefix ? std::min<size_t>(8, key - l.prefix) : 0;
  const uint8_t* from = page + l.base + (i == 0 ? l.prefix : start);
  if (n == 8)  // the usual case, written so that compilers make it one load
    return (uint64_t{from[0]} << 56) | (uint64_t{from[1]} << 48) | (uint64_t{from[2]} << 40) |
           (uint64_t{from[3]} << 32) | (uint64_t{from[4]} << 24) | (uint64_t{from[5]} << 16) |
           (uint64_t{from[6]} << 8) | uint64_t{from[7]};
  uint64_t w = 0;
  for (size_t k = 0; k < n; ++k) w = (w << 8) | from[k];
  return n == 0 ? 0 : w << (8 * (8 - n));
}

// Room for the entry ends of a layout: a few sizes only, whatever the
// number of entries. Layouts are made and dropped for every index page a
// deletion changes, between the page copies of the deletion; blocks of a
// handful of sizes are taken again as they are given back, where blocks of
// every size would scatter the heap and slow every allocation.
size_t ends_capacity(size_t count) {
  constexpr size_t kStep = 256;
  return (count + kStep - 1) / kStep * kStep;
}

// Lays out page n, whose image is `b`, into `l` (every field is set; the
// room of l.ends is used again).
void parse_layout(const Pager& pager, const TableDef& table, uint32_t n, Bytes b, IndexLayout& l) {
  const Format& f = pager.format();
  if (b.size() != f.page_size) pager.corrupt(n, "index page has the wrong size");
  const uint8_t type = b[0];
  if (type != kPageIndexNode && type != kPageIndexLeaf)
    pager.corrupt(
        n, "expected an index page of table '" + table.name + "', found page type " + std::to_string(type));
  l.leaf = type == kPageIndexLeaf;
  l.tail_bytes = l.leaf ? kIndexPointerSize : kIndexPointerSize + kIndexChildSize;
  l.owner = u32(b, f.idx_owner);
  l.next = u32(b, f.idx_next);
  l.tail = l.leaf ? 0 : u32(b, f.idx_tail);
  l.prefix = f.idx_prefix_size == 1 ? u8(b, f.idx_prefix) : u16(b, f.idx_prefix);
  l.base = f.idx_entries;
  // Every page a lookup or deletion touches is laid out here, and a leaf
  // holds hundreds of entries: the bits are counted first so that the ends
  // go straight into place, and the checks are gathered and looked at once.
  const Bytes bitmap = b.subspan(f.idx_bitmap, f.idx_entries - f.idx_bitmap);
  size_t count = 0, k = 0;
  for (; k + 8 <= bitmap.size(); k += 8) {
    uint64_t word;  // the byte order does not change the count
    std::memcpy(&word, bitmap.data() + k, 8);
    count += static_cast<size_t>(std::popcount(word));
  }
  for (; k < bitmap.size(); ++k) count += static_cast<size_t>(std::popcount(bitmap[k]));
  l.ends.reserve(ends_capacity(count));
  l.ends.resize(count);
  uint16_t* out = l.ends.data();
  size_t start = 0, shared = 0;
  bool fits = true;
  for_each_entry_end(bitmap, [&](size_t end) {
    // Bits ascend, so end > start but for a set bit 0 (an empty first
    // entry), which is too short for its pointer.
    fits &= end - start + shared >= l.tail_bytes;
    *out++ = static_cast<uint16_t>(end);
    start = end;
    shared = l.prefix;
  });
  if (!fits || l.base + start > b.size()) pager.corrupt(n, "an index entry does not fit its page");
  if (!l.ends.empty() && l.prefix > l.ends[0]) pager.corrupt(n, "index prefix longer than its first entry");
  l.first_word = l.ends.empty() ? 0 : entry_word(l, b.data(), 0);
  l.last_word = l.ends.empty() ? 0 : entry_word(l, b.data(), l.ends.size() - 1);
}

void check_page_number(const Pager& pager, const TableDef& table, uint32_t n) {
  if (n == 0 || n >= pager.page_count())
    pager.corrupt(-1, "an index of table '" + table.name + "' points at page " + std::to_string(n));
}

void check_owner(const Pager& pager, const TableDef& table, const IndexView& v) {
  if (v.layout().owner != table.page)
    pager.corrupt(v.number(), "index page belongs to table page " + std::to_string(v.layout().owner) +
                                  ", not to '" + table.name + "'");
}

// The first entry for which below(i) is false, entries before it all being
// below. Read as numbers from the bytes they all share, the keys of a page
// grow with the entries' positions, often about evenly (numbers, codes).
// So while the sought bytes lie between the words of two entries already
// looked at (at first the page's first and last), the next look goes where
// the words put them, and only a few entries are left for halving: a page
// that is not in the processor's cache then costs a few memory reads
// rather than one for each halving. On a leaf, keys of several columns
// grow in steps instead (a client's jobs share the client's bytes, and the
// words leap from client to client and creep within one): a guess that
// lands right next to the last look is that creeping, and the look goes a
// few entries further instead. A node holds one entry for each page below
// it, far apart, and is left to the words. Every look is an exact
// comparison: a bad guess costs time, never a wrong answer.
template <class Below>
size_t search(const IndexView& v, std::span<const uint8_t> sought, Below below) {
  size_t lo = 0, hi = v.size();  // entries before lo are below, from hi on not
  uint64_t x = 0;
  if (hi > 16 && v.word_of(sought, x)) {
    // Entry a's word is below x, entry b's is not: x lies between them.
    size_t a = 0, b = hi - 1;
    uint64_t wa = v.first_word(), wb = v.last_word();
    constexpr int kGuesses = 4;
    constexpr size_t kFew = 4, kStep = 8;
    enum { None, Raised, Lowered } last = None;  // what the last look moved: lo or hi
    for (int n = 0; n < kGuesses && hi - lo > kFew && wa < x && x <= wb; ++n) {
      const double share = static_cast<double>(x - wa) / static_cast<double>(wb - wa);
      size_t g = std::clamp(a + static_cast<size_t>(share * static_cast<double>(b - a)), lo, hi - 1);
      const bool creeping =
          v.leaf() && ((last == Raised && g < lo + kFew) || (last == Lowered && g + kFew >= hi));
      if (creeping) g = hi - lo <= 2 * kStep ? (lo + hi) / 2 : last == Raised ? lo + kStep : hi - 1 - kStep;
      if (below(g)) {
        lo = g + 1;
        a = g;
        wa = v.word(g);
        last = Raised;
      } else {
        hi = g;
        b = g;
        wb = v.word(g);
        last = Lowered;
      }
    }
  }
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (below(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

int IndexView::compare_start(const Entry& e, std::span<const uint8_t> p, size_t m) const {
  const size_t first = std::min(e.shared, m);
  const uint8_t* bytes = page_ + l_->base;
  int c = first ? std::memcmp(bytes, p.data(), first) : 0;
  if (c == 0 && m > first) c = std::memcmp(bytes + e.start, p.data() + first, m - first);
  return c;
}

int IndexView::compare(size_t i, std::span<const uint8_t> p, bool& has_prefix) const {
  const Entry e = entry(i);
  const size_t n = e.full - l_->tail_bytes;
  // The key is the shared bytes (at the start of entry 0) followed by the
  // entry's stored bytes: compared with p in those two runs.
  const int c = compare_start(e, p, std::min(n, p.size()));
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

int IndexView::compare_entry(size_t i, std::span<const uint8_t> wanted) const {
  const Entry e = entry(i);
  const size_t n = e.full - (l_->leaf ? 0 : kIndexChildSize);
  const int c = compare_start(e, wanted, std::min(n, wanted.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return n < wanted.size() ? -1 : n > wanted.size() ? 1 : 0;
}

bool IndexView::word_of(std::span<const uint8_t> p, uint64_t& w) const {
  if (l_->ends.empty() || p.size() <= l_->prefix) return false;
  for (size_t k = 0; k < l_->prefix; ++k)
    if (p[k] != page_[l_->base + k]) return false;
  w = 0;
  for (size_t k = l_->prefix; k < l_->prefix + 8; ++k) w = (w << 8) | (k < p.size() ? p[k] : 0);
  return true;
}

uint64_t IndexView::word(size_t i) const {
  return entry_word(*l_, page_, i);
}

RowId IndexView::row(size_t i) const {
  const Entry e = entry(i);
  const size_t k = e.full - l_->tail_bytes;
  return RowId{
      (static_cast<uint32_t>(at(e, k)) << 16) | (static_cast<uint32_t>(at(e, k + 1)) << 8) | at(e, k + 2),
      at(e, k + 3)};
}

uint32_t IndexView::child(size_t i) const {
  const Entry e = entry(i);
  const size_t k = e.full - kIndexChildSize;
  return (static_cast<uint32_t>(at(e, k)) << 24) | (static_cast<uint32_t>(at(e, k + 1)) << 16) |
         (static_cast<uint32_t>(at(e, k + 2)) << 8) | at(e, k + 3);
}

namespace {

// The positions of the entries of `v` that point at `row`, stopping at the
// first that `stop` says is enough.
template <class Stop>
void entries_pointing_at(const uint8_t* area, const IndexLayout& l, RowId row, const IndexView& v,
                         Stop&& stop) {
  const uint8_t want[kIndexPointerSize] = {static_cast<uint8_t>(row.page >> 16),
                                           static_cast<uint8_t>(row.page >> 8),
                                           static_cast<uint8_t>(row.page), static_cast<uint8_t>(row.row)};
  size_t start = 0;
  for (size_t i = 0; i < l.ends.size(); ++i) {
    const size_t end = l.ends[i];
    // Stored whole unless the shared bytes reach into it.
    const bool stored = end - start >= l.tail_bytes;
    if ((stored ? std::memcmp(area + end - l.tail_bytes, want, sizeof want) == 0 : v.row(i) == row) &&
        stop(i))
      return;
    start = end;
  }
}

}  // namespace

bool IndexView::other_entry_points_at(RowId row, size_t except) const {
  bool found = false;
  entries_pointing_at(page_ + l_->base, *l_, row, *this, [&](size_t i) { return found = i != except; });
  return found;
}

std::optional<size_t> IndexView::only_entry_pointing_at(RowId row) const {
  std::optional<size_t> only;
  bool twice = false;
  entries_pointing_at(page_ + l_->base, *l_, row, *this, [&](size_t i) {
    if (only) return twice = true;
    only = i;
    return false;
  });
  if (twice) return std::nullopt;
  return only;
}

void IndexView::stored_form(size_t i, std::vector<uint8_t>& out) const {
  const Entry e = entry(i);
  const size_t n = e.full - (l_->tail_bytes - kIndexPointerSize);
  out.resize(n);
  for (size_t k = 0; k < n; ++k) out[k] = at(e, k);
}

IndexView index_view(const Pager& pager, const TableDef& table, uint32_t n) {
  check_page_number(pager, table, n);
  const Pager::Peek got = pager.peek(n);
  const IndexLayout* layout = derived_as<IndexLayout>(got.derived->get());
  if (!layout) {
    auto l = std::make_shared<IndexLayout>();
    parse_layout(pager, table, n, *got.page, *l);
    layout = l.get();
    *got.derived = std::move(l);
  }
  const IndexView v(n, *got.page, *layout);
  check_owner(pager, table, v);
  return v;
}

IndexView index_view_of(const Pager& pager, const TableDef& table, uint32_t n, Bytes page,
                        IndexLayout& scratch) {
  check_page_number(pager, table, n);
  parse_layout(pager, table, n, page, scratch);
  const IndexView v(n, page, scratch);
  check_owner(pager, table, v);
  return v;
}

std::shared_ptr<const IndexLayout> kept_layout(const Pager& pager, uint32_t n) {
  if (n == 0 || n >= pager.page_count()) return nullptr;
  return derived_as<IndexLayout>(*pager.peek(n).derived);
}

std::shared_ptr<const IndexLayout> layout_without(const IndexLayout& before, size_t pos, const Page& after) {
  auto l = std::make_shared<IndexLayout>();
  l->owner = before.owner;
  l->leaf = before.leaf;
  l->tail_bytes = before.tail_bytes;
  l->next = before.next;
  l->tail = before.tail;
  l->prefix = before.prefix;
  l->base = before.base;
  const std::vector<uint16_t>& old = before.ends;
  std::vector<uint16_t>& ends = l->ends;
  ends.reserve(ends_capacity(old.size() - 1));
  ends.assign(old.begin(), old.begin() + static_cast<ptrdiff_t>(pos));
  const uint16_t start = pos == 0 ? 0 : old[pos - 1];
  const auto len = static_cast<uint16_t>(old[pos] - start);
  for (size_t i = pos + 1; i < old.size(); ++i) ends.push_back(static_cast<uint16_t>(old[i] - len));
  l->first_word = ends.empty() ? 0 : entry_word(*l, after.data(), 0);
  l->last_word = ends.empty() ? 0 : entry_word(*l, after.data(), ends.size() - 1);
  return l;
}

size_t first_key_not_below(const IndexView& v, std::span<const uint8_t> p) {
  return search(v, p, [&](size_t i) {
    bool has = false;
    return v.compare(i, p, has) < 0;
  });
}

size_t first_entry_not_below(const IndexView& v, std::span<const uint8_t> wanted) {
  return search(v, wanted, [&](size_t i) { return v.compare_entry(i, wanted) < 0; });
}

}  // namespace jet
