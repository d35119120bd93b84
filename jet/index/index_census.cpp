#include "jet/index/index_census.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "jet/error.h"
#include "jet/index/index_cursor.h"
#include "jet/index/index_page.h"
#include "jet/index/key_encoding.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/storage/bytes.h"

namespace jet {
namespace {

// The live rows of a table, one bit a row by page, so that an index entry's
// row is looked up in constant time.
class LiveRows {
 public:
  explicit LiveRows(uint32_t pages) : bits_(pages) {}
  void add(RowId id) {
    if (id.page < bits_.size()) bits_[id.page][id.row / 64] |= uint64_t{1} << (id.row % 64);
  }
  // Takes `id` off; false when it was not there (no live row, or an entry
  // for it seen already).
  bool take(RowId id) {
    if (id.page >= bits_.size() || id.row >= 256) return false;
    uint64_t& word = bits_[id.page][id.row / 64];
    const uint64_t bit = uint64_t{1} << (id.row % 64);
    if (!(word & bit)) return false;
    word &= ~bit;
    return true;
  }

 private:
  std::vector<std::array<uint64_t, 4>> bits_;
};

// The entries each index should hold: every live row, except the rows an
// ignore-nulls index leaves out; as bits, and counted.
struct Expected {
  std::vector<LiveRows> rows;
  std::vector<size_t> counts;
  size_t live = 0;
};

Expected expected_entries(const Pager& pager, const TableDef& t) {
  Expected out;
  LiveRows all(pager.page_count());
  bool any_ignores = false;
  std::vector<bool> wanted(t.columns.size(), false);
  for (const RealIndex& idx : t.real_indexes) {
    if (!idx.ignore_nulls()) continue;
    any_ignores = true;
    for (const IndexColumn& c : idx.columns)
      if (auto i = t.column_by_number(c.column_number)) wanted[*i] = true;
  }
  out.counts.assign(t.real_indexes.size(), 0);
  std::vector<LiveRows> ignoring(t.real_indexes.size(), LiveRows(any_ignores ? pager.page_count() : 0));
  RowDecoder dec(pager, t);
  std::vector<Value> values;
  TableScan scan(pager, t);
  while (scan.next()) {
    const RowLocation& loc = scan.current();
    ++out.live;
    all.add(loc.id);
    if (!any_ignores) continue;
    dec.decode(loc.bytes, loc.data_page, values, &wanted);
    for (size_t x = 0; x < t.real_indexes.size(); ++x) {
      const RealIndex& idx = t.real_indexes[x];
      if (idx.ignore_nulls() && !index_columns_all_null(t, idx, values)) {
        ++out.counts[x];
        ignoring[x].add(loc.id);
      }
    }
  }
  for (size_t x = 0; x < t.real_indexes.size(); ++x) {
    if (t.real_indexes[x].ignore_nulls()) {
      out.rows.push_back(std::move(ignoring[x]));
    } else {
      out.counts[x] = out.live;
      out.rows.push_back(all);
    }
  }
  return out;
}

// The last entry of the subtree under `page` (its tail or last child down to
// a leaf), or none when a leaf on the way is empty or a page is not the
// table's.
std::optional<IndexEntry> last_entry_under(const Pager& pager, const TableDef& t, uint32_t page) {
  for (uint32_t steps = 0; steps <= pager.page_count(); ++steps) {
    IndexPage p = IndexPage::read(pager, page);
    if (p.header().owner != t.page) return std::nullopt;
    if (p.leaf()) {
      if (p.entries().empty()) return std::nullopt;
      return p.entries().back();
    }
    if (p.header().tail)
      page = p.header().tail;
    else if (!p.entries().empty())
      page = p.entries().back().child;
    else
      return std::nullopt;
  }
  return std::nullopt;
}

// A node entry below its child's last entry, or for a child with none: what
// a cut-off deletion leaves when a leaf lost or gained its last entry and
// its parent did not follow. A search for a key between the two would take
// the wrong child. (A separator above the child's last entry is what our
// deletion keeps when the exact one does not fit, and searches still find
// their way.) Nodes are few beside the leaves.
std::optional<std::string> node_out_of_step(const Pager& pager, const TableDef& t, const RealIndex& idx) {
  std::vector<uint32_t> nodes{idx.root};
  std::unordered_set<uint32_t> seen;
  while (!nodes.empty()) {
    const uint32_t n = nodes.back();
    nodes.pop_back();
    if (!seen.insert(n).second) return "page " + std::to_string(n) + " is reached twice";
    IndexPage p = IndexPage::read(pager, n);
    if (p.header().owner != t.page) return "page " + std::to_string(n) + " belongs to another table";
    if (p.leaf()) continue;
    for (const IndexEntry& e : p.entries()) {
      const std::optional<IndexEntry> last = last_entry_under(pager, t, e.child);
      if (!last || compare_entries(*last, e) > 0)
        return "node page " + std::to_string(n) + " is out of step with its child " + std::to_string(e.child);
      nodes.push_back(e.child);
    }
    if (p.header().tail) nodes.push_back(p.header().tail);
  }
  return std::nullopt;
}

}  // namespace

IndexCensus take_index_census(const Pager& pager, const TableDef& t) {
  IndexCensus out;
  auto disagree = [&](std::string why) {
    out.agrees = false;
    out.why = "table '" + t.name + "': " + std::move(why);
    return out;
  };
  try {
    Expected expected = expected_entries(pager, t);
    if (t.row_count != expected.live)
      return disagree("counts " + std::to_string(t.row_count) + " rows, " + std::to_string(expected.live) +
                      " live");
    std::vector<uint8_t> last_key;
    for (size_t x = 0; x < t.real_indexes.size(); ++x) {
      const std::string name = "index " + std::to_string(t.real_indexes[x].number);
      IndexCursor cursor(pager, t, t.real_indexes[x]);
      cursor.seek_first();
      size_t n = 0;
      RowId last_row;
      // Each entry above the one before it (a torn page's are not), for a
      // live row without an entry so far.
      while (cursor.next()) {
        const IndexEntry& e = cursor.current();
        if (n > 0 && std::tie(last_key, last_row) >= std::tie(e.key, e.row))
          return disagree(name + ": an entry out of order");
        if (!expected.rows[x].take(e.row)) return disagree(name + ": an entry for no live row, or a second");
        last_key.assign(e.key.begin(), e.key.end());
        last_row = e.row;
        ++n;
      }
      if (n != expected.counts[x])
        return disagree(name + " has " + std::to_string(n) + " entries for " +
                        std::to_string(expected.counts[x]) + " rows");
      if (auto why = node_out_of_step(pager, t, t.real_indexes[x])) return disagree(name + ": " + *why);
    }
  } catch (const Error& e) {
    return disagree(e.detail());
  } catch (const OutOfBounds&) {
    return disagree("a structure is cut short");
  }
  return out;
}

}  // namespace jet
