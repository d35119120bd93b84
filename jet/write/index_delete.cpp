#include "jet/write/index_delete.h"

#include <algorithm>
#include <array>
#include <string>

#include "jet/index/index_cursor.h"
#include "jet/index/index_page.h"
#include "jet/index/index_view.h"
#include "jet/write/entry_leaves.h"
#include "jet/write/usage_map_edit.h"

namespace jet {
namespace {

// Deeper trees than this do not fit in any file we can open.
constexpr size_t kMaxDepth = 32;

// One step of the way from the root down: the page, and which of its
// children the way takes (an entry position, or the tail).
struct Step {
  uint32_t page;
  size_t pos;  // index into entries, or kTail
};
constexpr size_t kTail = static_cast<size_t>(-1);

struct Found {
  std::vector<Step> path;  // ancestors, root first
  uint32_t leaf = 0;
  size_t pos = 0;
  // The leaf's layout as the pager keeps it beside its image (see
  // index_view.h), when it had one; else the tree's scratch layout holds it.
  std::shared_ptr<const IndexLayout> kept;
};

// Bits of an entry-end bitmap (bit k of byte b stands for offset 8b + k)
// from `from` on take the values of the bits `by` places above them; the
// top `by` bits become zero. Worked a 64-bit word at a time: a leaf's bitmap
// has some 3,600 bits and most removals move most of them.
void drop_bits(std::span<uint8_t> bitmap, size_t from, size_t by) {
  constexpr size_t kMaxWords = 4096 / 64 + 2;
  const size_t size = bitmap.size();
  const size_t words = (size + 7) / 8;
  if (words + 1 > kMaxWords || by == 0 || from >= size * 8) return;
  // The bitmap, zero-padded to whole words, and its words.
  std::array<uint8_t, kMaxWords * 8> bytes{};
  std::copy(bitmap.begin(), bitmap.end(), bytes.begin());
  std::array<uint64_t, kMaxWords> w{};
  for (size_t i = 0; i < words; ++i) w[i] = u64(bytes, 8 * i);
  const size_t q = by / 64, r = by % 64;
  auto source = [&](size_t i) { return i < words ? w[i] : uint64_t{0}; };
  const size_t first = from / 64;
  const uint64_t keep = (uint64_t{1} << (from % 64)) - 1;  // bits of the first word below `from`
  for (size_t i = first; i < words; ++i) {
    uint64_t moved = source(i + q) >> r;
    if (r != 0) moved |= source(i + q + 1) << (64 - r);
    w[i] = i == first ? (w[i] & keep) | (moved & ~keep) : moved;
  }
  for (size_t i = first; i < words; ++i) put_u64(bytes, 8 * i, w[i]);
  std::copy(bytes.begin() + static_cast<ptrdiff_t>(first * 8), bytes.begin() + static_cast<ptrdiff_t>(size),
            bitmap.begin() + static_cast<ptrdiff_t>(first * 8));
}

class Tree {
 public:
  Tree(const Pager& pager, PageEdits& edits, IndexPageCache& cache, const TableDef& table,
       const RealIndex& index)
      : pager_(pager), f_(pager.format()), edits_(edits), cache_(cache), table_(table), index_(index) {}

  std::shared_ptr<const IndexPage> page(uint32_t n) {
    auto p = cache_.get(pager_, edits_, n);
    if (p->header().owner != table_.page)
      pager_.corrupt(n, "index page of '" + table_.name + "' belongs to another table");
    return p;
  }

  // The way down to the leaf entry whose stored form (key and row
  // pointer) is `wanted`, each page searched in place as this change sees
  // it (see view()): nothing is decoded. None when the tree does not lead
  // to such an entry.
  std::optional<Found> descend(std::span<const uint8_t> wanted) {
    Found f;
    uint32_t n = index_.root;
    while (true) {
      // Every page on the way is an ancestor of the next: one met twice is a loop.
      const bool again =
          std::any_of(f.path.begin(), f.path.end(), [&](const Step& s) { return s.page == n; });
      if (again || f.path.size() > kMaxDepth) pager_.corrupt(n, "loop in an index tree");
      std::shared_ptr<const IndexLayout> kept;
      const IndexView v = view(n, kept);
      const size_t i = first_entry_not_below(v, wanted);
      if (v.leaf()) {
        if (i == v.size() || v.compare_entry(i, wanted) != 0) return std::nullopt;
        f.leaf = n;
        f.pos = i;
        f.kept = std::move(kept);
        return f;
      }
      if (i < v.size()) {
        f.path.push_back({n, i});
        n = v.child(i);
      } else if (v.tail() != 0) {
        f.path.push_back({n, kTail});
        n = v.tail();
      } else {
        return std::nullopt;
      }
    }
  }

  // Depth-first visit of every leaf, children in order, the tail last.
  std::optional<Found> search_all(RowId row) {
    Found f;
    size_t budget = pager_.page_count() + 1;
    if (visit(index_.root, row, f, budget)) return f;
    return std::nullopt;
  }

  void remove(Found& at);

  // The stored form (key and row pointer) of the one entry on leaf `n`
  // that points at `row`, as this change sees the leaf, read in place;
  // false when `n` is no index leaf of this table, or holds no entry or
  // more than one for the row.
  bool entry_on_leaf(uint32_t n, RowId row, std::vector<uint8_t>& out) {
    if (n == 0 || n >= pager_.page_count()) return false;
    const Bytes bytes = edits_.view(n);
    if (bytes[0] != kPageIndexLeaf || u32(bytes, f_.idx_owner) != table_.page) return false;
    std::shared_ptr<const IndexLayout> kept;
    const IndexView v = view(n, kept);
    const std::optional<size_t> at = v.only_entry_pointing_at(row);
    if (!at) return false;
    v.stored_form(*at, out);
    return true;
  }

  // Whether `row` has no entry on the leaf `at` was found on but that one.
  // A second (a stray copy, in order or not) means the key's place cannot be
  // trusted to hold the row's only entry.
  bool only_entry_on_leaf(const Found& at, RowId row) {
    return !IndexView(at.leaf, edits_.view(at.leaf), layout_of(at)).other_entry_points_at(row, at.pos);
  }

 private:
  // Page n as this change sees it, read in place. A page nobody edited is
  // read through the layout the pager keeps beside its image (shared with
  // lookups; also handed back in `kept` then). An unedited node without one is
  // given one to keep: the next deletions come down through the same nodes
  // (deleting 30,000 of 300,000 rows with three indexes took 0.91-0.94 s so,
  // 0.97-1.02 s laying the nodes out anew each time). A leaf without one
  // (most of them, in a large index) and an edited page are laid out into
  // scratch_ and nothing is kept: few deletions come back to the same leaf
  // before the pager reads it again.
  IndexView view(uint32_t n, std::shared_ptr<const IndexLayout>& kept) {
    kept.reset();
    if (!edits_.edited(n)) {
      kept = kept_layout(pager_, n);
      if (kept || edits_.view(n)[0] != kPageIndexLeaf) return index_view(pager_, table_, n);
    }
    return index_view_of(pager_, table_, n, edits_.view(n), scratch_);
  }

  const IndexLayout& layout_of(const Found& at) const { return at.kept ? *at.kept : scratch_; }

  // Drops entry `pos` of an uncompressed leaf in place when that changes
  // nothing but the page: not its last entry (the separators above name
  // it), not its only one. Returns the new image, or null when the general
  // path must do it.
  Page* remove_in_place(uint32_t n, const IndexLayout& layout, size_t pos) {
    const std::vector<uint16_t>& ends = layout.ends;
    if (layout.prefix != 0 || pos + 1 >= ends.size()) return nullptr;
    Page& page = edits_.edit(n, WritePhase::Index);
    std::span<uint8_t> area = std::span<uint8_t>(page).subspan(f_.idx_entries);
    const size_t start = pos == 0 ? 0 : ends[pos - 1];
    const size_t len = ends[pos] - start;
    const size_t total = ends.back();
    std::copy(area.begin() + static_cast<ptrdiff_t>(ends[pos]), area.begin() + static_cast<ptrdiff_t>(total),
              area.begin() + static_cast<ptrdiff_t>(start));
    std::fill(area.begin() + static_cast<ptrdiff_t>(total - len),
              area.begin() + static_cast<ptrdiff_t>(total), uint8_t{0});
    // The ends up to the removed entry's start stay; the removed entry's
    // end goes, and those after it move down by its length.
    drop_bits(std::span<uint8_t>(page).subspan(f_.idx_bitmap, f_.idx_entries - f_.idx_bitmap), start + 1,
              len);
    const size_t free_space = f_.page_size - f_.idx_entries - (total - len);
    put_u16(page, f_.idx_free, static_cast<uint16_t>(free_space));
    return &page;
  }

  // The layout of the page viewed last that the pager had none for.
  IndexLayout scratch_;

  bool visit(uint32_t n, RowId row, Found& f, size_t& budget) {
    if (budget-- == 0 || f.path.size() > kMaxDepth) pager_.corrupt(n, "loop in an index tree");
    auto p_ref = page(n);
    const IndexPage& p = *p_ref;
    const auto& es = p.entries();
    if (p.leaf()) {
      for (size_t i = 0; i < es.size(); ++i)
        if (es[i].row == row) {
          f.leaf = n;
          f.pos = i;
          return true;
        }
      return false;
    }
    for (size_t i = 0; i < es.size(); ++i) {
      f.path.push_back({n, i});
      if (visit(es[i].child, row, f, budget)) return true;
      f.path.pop_back();
    }
    if (p.header().tail != 0) {
      f.path.push_back({n, kTail});
      if (visit(p.header().tail, row, f, budget)) return true;
      f.path.pop_back();
    }
    return false;
  }

  // Rewrites page n with `es`; false, changing nothing, when they do not fit.
  bool try_store(uint32_t n, IndexPageHeader h, const std::vector<IndexEntry>& es) {
    const bool node = h.type == kPageIndexNode;
    const size_t prefix = choose_prefix(f_, es, node);
    if (stored_size(es, node, prefix) > index_entry_capacity(f_)) return false;
    Page& bytes = edits_.edit(n, WritePhase::Index);
    write_index_page(f_, bytes, h, es, prefix);
    return true;
  }

  void store(uint32_t n, IndexPageHeader h, const std::vector<IndexEntry>& es) {
    if (!try_store(n, h, es)) pager_.corrupt(n, "index page would overflow after removing an entry");
  }

  // The root as a leaf of its own: it has no neighbours, so its sibling
  // links go too (a node's links, never read while it was a node, would
  // otherwise become the leaf chain that readers follow).
  void make_empty_root(uint32_t n, IndexPageHeader h) {
    h.type = kPageIndexLeaf;
    h.tail = 0;
    h.level = 0;
    h.prev = 0;
    h.next = 0;
    store(n, h, {});
  }

  // The last (key, row) reachable below page n: its last entry, or through
  // the tail on node pages.
  IndexEntry last_below(uint32_t n) {
    for (size_t depth = 0; depth <= kMaxDepth; ++depth) {
      auto p_ref = page(n);
      const IndexPage& p = *p_ref;
      if (p.leaf() || p.header().tail == 0) {
        if (p.entries().empty()) pager_.corrupt(n, "empty index page inside the tree");
        IndexEntry e = p.entries().back();
        e.child = 0;
        return e;
      }
      n = p.header().tail;
    }
    pager_.corrupt(n, "index tree too deep");
  }

  void set_sibling(uint32_t n, bool next_field, uint32_t value) {
    if (n == 0) return;
    auto p_ref = page(n);
    const IndexPage& p = *p_ref;
    IndexPageHeader h = p.header();
    (next_field ? h.next : h.prev) = value;
    store(n, h, p.entries());
  }

  // The page itself is freed with the long values, once the tree that no
  // longer leads to it and the rows are on the disk: cut off earlier, a
  // tree whose parent still leads to the page finds it as it was.
  void free_page(uint32_t n, const IndexPageHeader& h) {
    // A leaf leaves the chain readers walk: its neighbours are joined by
    // its own links, so those must be the chain's, each neighbour linking
    // back to it. Links that disagree (one to the leaf itself, one to a page
    // that does not link back) would join the wrong pages: damage to report,
    // not to spread.
    if (h.type == kPageIndexLeaf) {
      auto links_back = [&](uint32_t neighbour, bool next_field) {
        if (neighbour == 0) return true;
        if (neighbour == n) return false;
        const IndexPageHeader& nh = page(neighbour)->header();
        return (next_field ? nh.next : nh.prev) == n;
      };
      if (!links_back(h.prev, true) || !links_back(h.next, false))
        pager_.corrupt(n, "index leaf of '" + table_.name + "' and its neighbours do not link to each other");
    }
    set_sibling(h.prev, true, h.next);
    set_sibling(h.next, false, h.prev);
    Page& bytes = edits_.edit(n, WritePhase::Orphans);
    std::fill(bytes.begin(), bytes.begin() + 4, uint8_t{0});
    set_usage_bit(pager_, edits_, index_.map, n, false, WritePhase::Orphans);
    set_usage_bit(pager_, edits_, kGlobalFreeMap, n, true, WritePhase::Orphans);
  }

  // After the subtree under path[level] changed its last entry to `last`,
  // carries it into the separators above. A new separator can be longer
  // than the old one; when the parent cannot hold it, the old one stays:
  // it is still above every entry of its child and below every entry of the
  // next, so every search still takes the right way, and a compaction
  // rewrites it.
  void propagate(const std::vector<Step>& path, size_t level, const IndexEntry& last) {
    for (size_t k = level; k-- > 0;) {
      const Step& s = path[k];
      if (s.pos == kTail) continue;  // no separator names a tail child
      auto p_ref = page(s.page);
      const IndexPage& p = *p_ref;
      std::vector<IndexEntry> es = p.entries();
      if (s.pos >= es.size()) pager_.corrupt(s.page, "index path no longer matches the page");
      es[s.pos].key = last.key;
      es[s.pos].row = last.row;
      if (!try_store(s.page, p.header(), es)) return;
      if (s.pos + 1 != es.size() || p.header().tail != 0) return;
    }
  }

  const Pager& pager_;
  const Format& f_;
  PageEdits& edits_;
  IndexPageCache& cache_;
  const TableDef& table_;
  const RealIndex& index_;
};

void Tree::remove(Found& at) {
  if (const Page* changed = remove_in_place(at.leaf, layout_of(at), at.pos)) {
    // The next lookup or deletion through this leaf finds its entries
    // where they now lie without working them out again.
    if (at.kept) edits_.set_derived(at.leaf, layout_without(*at.kept, at.pos, *changed));
    return;
  }
  auto leaf_ref = page(at.leaf);
  const IndexPage& leaf = *leaf_ref;
  std::vector<IndexEntry> es = leaf.entries();
  const bool was_last = at.pos + 1 == es.size();
  es.erase(es.begin() + static_cast<ptrdiff_t>(at.pos));
  if (!es.empty()) {
    store(at.leaf, leaf.header(), es);
    if (was_last) propagate(at.path, at.path.size(), es.back());
    return;
  }
  if (at.path.empty()) {  // the root leaf is now empty: that is a valid empty index
    make_empty_root(at.leaf, leaf.header());
    return;
  }
  free_page(at.leaf, leaf.header());
  // Take the emptied child out of its parents, as far up as pages empty.
  size_t level = at.path.size();
  while (level-- > 0) {
    const Step s = at.path[level];
    auto p_ref = page(s.page);
    const IndexPage& p = *p_ref;
    IndexPageHeader h = p.header();
    std::vector<IndexEntry> pe = p.entries();
    bool last_changed = false;
    if (s.pos == kTail) {
      last_changed = true;
      if (pe.size() >= 2) {
        h.tail = pe.back().child;
        pe.pop_back();
      } else {
        h.tail = 0;  // one explicit child left (or none)
      }
    } else {
      if (s.pos >= pe.size()) pager_.corrupt(s.page, "index path no longer matches the page");
      last_changed = s.pos + 1 == pe.size() && h.tail == 0;
      pe.erase(pe.begin() + static_cast<ptrdiff_t>(s.pos));
      if (pe.empty() && h.tail != 0) {
        // A single child stays as one explicit entry, without a tail.
        IndexEntry e = last_below(h.tail);
        e.child = h.tail;
        pe.push_back(e);
        h.tail = 0;
      }
    }
    if (!pe.empty()) {
      store(s.page, h, pe);
      if (last_changed) propagate(at.path, level, last_below(s.page));
      return;
    }
    if (level == 0) {  // the root lost its last child
      make_empty_root(s.page, h);
      return;
    }
    free_page(s.page, h);
  }
}

}  // namespace

bool remove_index_entry(const Pager& pager, PageEdits& edits, IndexPageCache& cache, const TableDef& table,
                        const RealIndex& index, RowId row, const std::optional<std::vector<uint8_t>>& key,
                        bool counted_whole) {
  Tree tree(pager, edits, cache, table, index);
  std::optional<Found> at;
  if (key) at = tree.descend(IndexEntry{*key, row, 0}.bytes(false));
  if (!at) {
    // No key we can build, or not the one the entry carries: the row's
    // entry is looked for on the leaf a walk of the tree found it on, and
    // the way down to it taken by the key it carries there.
    if (const EntryLeaves* leaves = cache.entry_leaves(pager, table, index))
      if (const std::optional<uint32_t> leaf = leaves->leaf_of(row)) {
        std::vector<uint8_t> stored;
        if (tree.entry_on_leaf(*leaf, row, stored)) at = tree.descend(stored);
      }
  }
  // Our own deletions keep what the census found: each removes the row's
  // one entry, and nothing else writes while we hold write access.
  if (at && (counted_whole || tree.only_entry_on_leaf(*at, row))) {
    tree.remove(*at);
    return true;
  }
  // The entry is not where the key says, or has a copy beside it: the
  // index is damaged, or an interrupted deletion already took the entry.
  // (Not a second way of finding the entry of a sound index: the walk
  // decodes every page of the index, and is there to leave no copy behind.)
  // Every leaf is searched, and every entry found pointing at the row goes,
  // so that no stray copy is left pointing at a deleted row.
  bool removed = false;
  for (size_t n = 0; (at = tree.search_all(row)); ++n) {
    if (n > 4 * index_entry_capacity(pager.format()))
      pager.corrupt(index.root, "index entry of a deleted row cannot be removed");
    tree.remove(*at);
    removed = true;
  }
  if (removed) return true;
  // Readers walk the leaves by their sibling links. An entry that only that
  // walk reaches (a leaf the tree lost) would stay, pointing at the deleted
  // row: damage to report, not to make worse.
  IndexCursor c(pager, table, index);
  c.seek_first();
  while (c.next())
    if (c.current().row == row)
      pager.corrupt(c.leaf_page(), "index leaf holds an entry for row " + std::to_string(row.page) + ":" +
                                       std::to_string(row.row) + " that its index tree does not reach");
  return false;
}

}  // namespace jet
