#include "jet/write/index_delete.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "jet/index/index_page.h"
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
};

class Tree {
 public:
  Tree(const Pager& pager, PageEdits& edits, const TableDef& table, const RealIndex& index)
      : pager_(pager), f_(pager.format()), edits_(edits), table_(table), index_(index) {}

  IndexPage page(uint32_t n) {
    IndexPage p(pager_, n, edits_.view(n));
    if (p.header().owner != table_.page)
      pager_.corrupt(n, "index page of '" + table_.name + "' belongs to another table");
    return p;
  }

  // Straight descent for the full entry (key, row).
  std::optional<Found> descend(const IndexEntry& target) {
    Found f;
    uint32_t n = index_.root;
    std::unordered_set<uint32_t> seen;
    while (true) {
      if (!seen.insert(n).second || f.path.size() > kMaxDepth) pager_.corrupt(n, "loop in an index tree");
      IndexPage p = page(n);
      const auto& es = p.entries();
      if (p.leaf()) {
        for (size_t i = 0; i < es.size(); ++i)
          if (es[i].row == target.row && es[i].key == target.key) {
            f.leaf = n;
            f.pos = i;
            return f;
          }
        return std::nullopt;
      }
      size_t i = 0;
      while (i < es.size() && compare_entries(es[i], target) < 0) ++i;
      if (i < es.size()) {
        f.path.push_back({n, i});
        n = es[i].child;
      } else if (p.header().tail != 0) {
        f.path.push_back({n, kTail});
        n = p.header().tail;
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

 private:
  bool visit(uint32_t n, RowId row, Found& f, size_t& budget) {
    if (budget-- == 0 || f.path.size() > kMaxDepth) pager_.corrupt(n, "loop in an index tree");
    IndexPage p = page(n);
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

  void store(uint32_t n, IndexPageHeader h, const std::vector<IndexEntry>& es) {
    const bool node = h.type == kPageIndexNode;
    const size_t prefix = choose_prefix(f_, es, node);
    if (stored_size(es, node, prefix) > index_entry_capacity(f_))
      pager_.corrupt(n, "index page would overflow after removing an entry");
    Page& bytes = edits_.edit(n, WritePhase::Index);
    write_index_page(f_, bytes, h, es, prefix);
  }

  void make_empty_leaf(uint32_t n, IndexPageHeader h) {
    h.type = kPageIndexLeaf;
    h.tail = 0;
    h.level = 0;
    store(n, h, {});
  }

  // The last (key, row) reachable below page n: its last entry, or through
  // the tail on node pages.
  IndexEntry last_below(uint32_t n) {
    for (size_t depth = 0; depth <= kMaxDepth; ++depth) {
      IndexPage p = page(n);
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
    IndexPage p = page(n);
    IndexPageHeader h = p.header();
    (next_field ? h.next : h.prev) = value;
    store(n, h, p.entries());
  }

  void free_page(uint32_t n, const IndexPageHeader& h) {
    set_sibling(h.prev, true, h.next);
    set_sibling(h.next, false, h.prev);
    Page& bytes = edits_.edit(n, WritePhase::Index);
    std::fill(bytes.begin(), bytes.begin() + 4, uint8_t{0});
    set_usage_bit(pager_, edits_, index_.map, n, false, WritePhase::Index);
    set_usage_bit(pager_, edits_, kGlobalFreeMap, n, true, WritePhase::Index);
  }

  // After the subtree under path[level] changed its last entry to `last`,
  // carries it into the separators above.
  void propagate(const std::vector<Step>& path, size_t level, const IndexEntry& last) {
    for (size_t k = level; k-- > 0;) {
      const Step& s = path[k];
      if (s.pos == kTail) continue;  // no separator names a tail child
      IndexPage p = page(s.page);
      std::vector<IndexEntry> es = p.entries();
      if (s.pos >= es.size()) pager_.corrupt(s.page, "index path no longer matches the page");
      es[s.pos].key = last.key;
      es[s.pos].row = last.row;
      store(s.page, p.header(), es);
      if (s.pos + 1 != es.size() || p.header().tail != 0) return;
    }
  }

  const Pager& pager_;
  const Format& f_;
  PageEdits& edits_;
  const TableDef& table_;
  const RealIndex& index_;
};

void Tree::remove(Found& at) {
  IndexPage leaf = page(at.leaf);
  std::vector<IndexEntry> es = leaf.entries();
  const bool was_last = at.pos + 1 == es.size();
  es.erase(es.begin() + static_cast<ptrdiff_t>(at.pos));
  if (!es.empty()) {
    store(at.leaf, leaf.header(), es);
    if (was_last) propagate(at.path, at.path.size(), es.back());
    return;
  }
  if (at.path.empty()) {  // the root leaf is now empty: that is a valid empty index
    make_empty_leaf(at.leaf, leaf.header());
    return;
  }
  free_page(at.leaf, leaf.header());
  // Take the emptied child out of its parents, as far up as pages empty.
  size_t level = at.path.size();
  while (level-- > 0) {
    const Step s = at.path[level];
    IndexPage p = page(s.page);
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
      make_empty_leaf(s.page, h);
      return;
    }
    free_page(s.page, h);
  }
}

}  // namespace

bool remove_index_entry(const Pager& pager, PageEdits& edits, const TableDef& table, const RealIndex& index,
                        RowId row, const std::optional<std::vector<uint8_t>>& key) {
  Tree tree(pager, edits, table, index);
  std::optional<Found> at;
  if (key) at = tree.descend(IndexEntry{*key, row, 0});
  if (!at) at = tree.search_all(row);
  if (!at) return false;
  tree.remove(*at);
  return true;
}

}  // namespace jet
