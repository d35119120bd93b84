/*
 * Reads a table's indexes, either entry by entry in key order or as a whole tree. Both ways load
 * pages through one helper that refuses page zero and pages owned by another table, and both
 * remember pages already met so that a loop ends in an error. A seek goes from the root down to
 * one leaf, and next() then follows the leaf chain from there, so a seek must come first. The
 * lookup by number turns its argument into a column value and hands it to the lookup by value,
 * which encodes it as key bytes, seeks to them and collects rows while they still match.
 */
#include "jet/index/index_cursor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "jet/error.h"
#include "jet/index/key_encoding.h"

namespace jet {
namespace {

// Page `number` as an index page of `table`: type node or leaf, owner = the
// table's tdef page.
IndexPage load_index_page(const Pager& pager, const TableDef& table, uint32_t number, const char* role) {
  // Zero stands for no page in the header links, so a zero root or child is reported before any
  // read; there is no page to name, hence -1.
  if (number == 0)
    pager.corrupt(-1, std::string("index of table '") + table.name + "' has a null " + role + " page");
  IndexPage p = IndexPage::read(pager, number);
  if (p.header().owner != table.page)
    pager.corrupt(number, std::string("index ") + role + " page belongs to table page " +
                              std::to_string(p.header().owner) + ", not to table '" + table.name +
                              "' (page " + std::to_string(table.page) + ")");
  return p;
}

// Number of children of a node page: its entries plus the tail when set.
size_t child_count(const IndexPage& p) {
  return p.entries().size() + (p.header().tail != 0 ? 1 : 0);
}

// Position i must be below child_count(): with three entries and a tail, 0 to 2 take an entry's
// child and 3 takes the tail.
uint32_t child_at(const IndexPage& p, size_t i) {
  return i < p.entries().size() ? p.entries()[i].child : p.header().tail;
}

bool key_less(const std::vector<uint8_t>& a, Bytes b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

IndexCursor::IndexCursor(const Pager& pager, const TableDef& table, const RealIndex& index)
    : pager_(&pager), table_(&table), index_(&index) {}

IndexPage IndexCursor::load(uint32_t page, const char* role) const {
  return load_index_page(*pager_, *table_, page, role);
}

void IndexCursor::descend(const std::function<size_t(const IndexPage&)>& choose) {
  // The old leaf is dropped before any page is read, so if the descent throws, next() returns
  // false instead of going on from the previous position.
  leaf_.reset();
  pos_ = 0;
  visited_.clear();
  std::unordered_set<uint32_t> path;
  IndexPage page = load(index_->root, "root");
  while (!page.leaf()) {
    // Only node pages go into this set; the leaf is recorded in visited_, which guards the chain
    // that next() follows.
    if (!path.insert(page.number()).second)
      pager_->corrupt(page.number(), "loop in the tree of an index of table '" + table_->name + "'");
    if (child_count(page) == 0) pager_->corrupt(page.number(), "index node page has no children");
    // A choice past all entries means the tail, but a node without one has no such child: with
    // three entries and no tail, 3 becomes 2, the last child. The check for no children must come
    // first, or the subtraction would wrap around.
    const size_t i = std::min(choose(page), child_count(page) - 1);
    page = load(child_at(page, i), "child");
  }
  enter_leaf(std::move(page));
}

void IndexCursor::enter_leaf(IndexPage page) {
  if (!visited_.insert(page.number()).second)
    pager_->corrupt(page.number(), "loop in the leaf chain of an index of table '" + table_->name + "'");
  leaf_.emplace(std::move(page));
}

void IndexCursor::seek_first() {
  descend([](const IndexPage&) { return size_t{0}; });
}

void IndexCursor::seek(Bytes key) {
  // At a node, the first entry whose key is >= the search key names the
  // child holding it (an entry equals its child's last entry); past all
  // entries, the tail.
  descend([key](const IndexPage& p) {
    const auto& es = p.entries();
    // Equal keys can run over several leaves. Stopping at the first entry not below the key enters
    // the run at its first leaf, and next() reaches the others.
    auto it =
        std::find_if(es.begin(), es.end(), [key](const IndexEntry& e) { return !key_less(e.key, key); });
    return static_cast<size_t>(it - es.begin());
  });
  const auto& es = leaf_->entries();
  auto it = std::find_if(es.begin(), es.end(), [key](const IndexEntry& e) { return !key_less(e.key, key); });
  // pos_ counts the entries already returned, so the position of the match makes next() deliver
  // that very entry.
  pos_ = static_cast<size_t>(it - es.begin());
  // When none is in this leaf, next() continues with the following leaves,
  // whose keys are all greater.
}

bool IndexCursor::next() {
  if (!leaf_) return false;
  // This is a loop because a following leaf may be empty and has to be stepped over.
  while (pos_ >= leaf_->entries().size()) {
    const uint32_t nxt = leaf_->header().next;
    if (nxt == 0) return false;
    IndexPage p = load(nxt, "leaf");
    // The loader accepts nodes as well as leaves, so the type is checked here; a node's entries
    // would otherwise be returned as if they were rows.
    if (!p.leaf())
      pager_->corrupt(nxt, "the leaf chain of an index of table '" + table_->name + "' leads to a node page");
    enter_leaf(std::move(p));
    pos_ = 0;
  }
  ++pos_;
  return true;
}

std::vector<RowId> rows_with_leading_value(const Pager& pager, const TableDef& table, const RealIndex& index,
                                           const Value& value) {
  if (index.columns.empty())
    throw Error(ErrorCode::InvalidArgument, pager.file_name(), "index has no columns");
  const IndexColumn& ic = index.columns.front();
  auto pos = table.column_by_number(ic.column_number);
  if (!pos) pager.corrupt(table.page, "index names a missing column");
  std::vector<uint8_t> key;
  append_column_key(key, pager.header(), table.columns[*pos], ic.ascending, value);
  std::vector<RowId> out;
  IndexCursor c(pager, table, index);
  c.seek(key);
  while (c.next()) {
    const auto& k = c.current().key;
    // A key holds the parts of all index columns, so only its first bytes are compared with the
    // sought part. Matching keys lie next to each other, which lets the first mismatch end the
    // scan. The length test goes first because the comparison reads key.size() bytes of k.
    if (k.size() < key.size() || !std::equal(key.begin(), key.end(), k.begin())) break;
    out.push_back(c.current().row);
  }
  return out;
}

std::vector<RowId> rows_with_number(const Pager& pager, const TableDef& table, const RealIndex& index,
                                    int64_t v) {
  if (index.columns.empty())
    throw Error(ErrorCode::InvalidArgument, pager.file_name(), "index has no columns");
  auto pos = table.column_by_number(index.columns.front().column_number);
  if (!pos) pager.corrupt(table.page, "index names a missing column");
  const Column& col = table.columns[*pos];
  Value val;
  val.type = col.type;
  val.null = false;
  auto in_range = [v](int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
  // A number outside the column's range gives an empty result, not an error: 300 sought in a Byte
  // column finds no rows, rather than those holding 300 cut to eight bits.
  switch (col.type) {
    case ColumnType::Byte:
      if (!in_range(0, 255)) return {};
      val.i = v;
      break;
    case ColumnType::Integer:
      if (!in_range(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max())) return {};
      val.i = v;
      break;
    case ColumnType::Long:
      if (!in_range(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())) return {};
      val.i = v;
      break;
    case ColumnType::Currency:
      // Currency keys hold 1/10000 units.
      if (!in_range(std::numeric_limits<int64_t>::min() / 10000, std::numeric_limits<int64_t>::max() / 10000))
        return {};
      // The range test above divided the limits by 10000, so this product cannot overflow; 5
      // becomes 50000.
      val.i = v * 10000;
      break;
    case ColumnType::Single:
    case ColumnType::Double: {
      const double d = static_cast<double>(v);
      if (static_cast<int64_t>(d) != v) return {};
      // A number that changes when narrowed to a float can equal no stored Single: 16777217 would
      // become 16777216 and find the wrong rows.
      if (col.type == ColumnType::Single && static_cast<double>(static_cast<float>(d)) != d) return {};
      val.d = d;
      break;
    }
    default:
      throw Error(ErrorCode::InvalidArgument, pager.file_name(),
                  "the leading column of the index is not numeric (table '" + table.name + "')");
  }
  return rows_with_leading_value(pager, table, index, val);
}

void walk_index_tree(const Pager& pager, const TableDef& table, const RealIndex& index,
                     const std::function<bool(const IndexPage&, std::span<const IndexPathStep>)>& fn) {
  // Every page may be visited once, so a loop or a page shared by two parents
  // is caught and the work is bounded by the page count. `path` always holds
  // one step per frame below the top of the stack.
  struct Frame {
    IndexPage page;
    size_t next = 0;  // next child to visit
  };
  std::unordered_set<uint32_t> seen;
  std::vector<IndexPathStep> path;
  std::vector<Frame> stack;
  auto enter = [&](uint32_t number, const char* role) {
    if (!seen.insert(number).second)
      pager.corrupt(number, "index page of table '" + table.name + "' is reached twice (a loop in the tree)");
    IndexPage p = load_index_page(pager, table, number, role);
    if (!p.leaf() && child_count(p) == 0) pager.corrupt(number, "index node page has no children");
    // The callback sees a page before its children, and only a page it accepts is pushed. False
    // here ends the whole walk, not just this branch.
    if (!fn(p, path)) return false;
    stack.push_back(Frame{std::move(p)});
    return true;
  };
  if (!enter(index.root, "root")) return;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.page.leaf() || top.next >= child_count(top.page)) {
      stack.pop_back();
      // Leaving a page also drops the step that led to it. The root was reached without a step, so
      // path is already empty when it is popped.
      if (!path.empty()) path.pop_back();
      continue;
    }
    const size_t i = top.next++;
    const uint32_t child = child_at(top.page, i);
    // The step is added before entering the child so that the callback gets the complete list of
    // ancestors. Entering may grow the stack and move its frames, so top must not be used after
    // that call.
    path.push_back({top.page.number(), i});
    if (!enter(child, "child")) return;
  }
}

std::optional<std::vector<IndexPathStep>> find_row_entry(const Pager& pager, const TableDef& table,
                                                         const RealIndex& index, RowId row) {
  std::optional<std::vector<IndexPathStep>> found;
  walk_index_tree(pager, table, index, [&](const IndexPage& p, std::span<const IndexPathStep> path) {
    // Node entries carry a row pointer too, copied from the last entry of their child, so matching
    // them would give a path that ends above the leaf.
    if (!p.leaf()) return true;
    const auto& es = p.entries();
    for (size_t i = 0; i < es.size(); ++i) {
      if (es[i].row != row) continue;
      std::vector<IndexPathStep> steps(path.begin(), path.end());
      steps.push_back({p.number(), i});
      found = std::move(steps);
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace jet
