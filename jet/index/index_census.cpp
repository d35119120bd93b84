#include "jet/index/index_census.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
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

// The live rows of a table, one bit a row, by data page: only the pages
// that hold a live row take room (a large table's data pages are a part of
// the file's pages), found by binary search once finish() sorted them.
class LiveRows {
 public:
  void add(RowId id) {
    if (id.row >= 256) return;
    if (pages_.empty() || pages_.back().first != id.page) pages_.push_back({id.page, {}});
    pages_.back().second[id.row / 64] |= uint64_t{1} << (id.row % 64);
  }
  // After the last add(): the pages in order, each once.
  void finish() {
    std::sort(pages_.begin(), pages_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t out = 0;
    for (size_t i = 0; i < pages_.size(); ++i) {
      if (out > 0 && pages_[out - 1].first == pages_[i].first) {
        for (size_t w = 0; w < 4; ++w) pages_[out - 1].second[w] |= pages_[i].second[w];
      } else {
        pages_[out++] = pages_[i];
      }
    }
    pages_.resize(out);
  }
  // Takes `id` off; false when it was not there (no live row, or an entry
  // for it seen already).
  bool take(RowId id) {
    if (id.row >= 256) return false;
    auto it = std::lower_bound(pages_.begin(), pages_.end(), id.page,
                               [](const auto& p, uint32_t page) { return p.first < page; });
    if (it == pages_.end() || it->first != id.page) return false;
    uint64_t& word = it->second[id.row / 64];
    const uint64_t bit = uint64_t{1} << (id.row % 64);
    if (!(word & bit)) return false;
    word &= ~bit;
    return true;
  }

 private:
  std::vector<std::pair<uint32_t, std::array<uint64_t, 4>>> pages_;
};

// The entries each index should hold: every live row, except the rows an
// ignore-nulls index leaves out; as bits, and counted. The live rows are
// kept once (`all`), and an index's own set is made from them when its
// turn comes, so that no more than two sets of a large table are held at
// once (an ignore-nulls index has its own from the scan).
struct Expected {
  LiveRows all;
  std::vector<std::optional<LiveRows>> ignoring;  // per index; none for an index of every row
  std::vector<size_t> counts;
  size_t live = 0;

  LiveRows rows_of(size_t x) { return ignoring[x] ? std::move(*ignoring[x]) : all; }
};

Expected expected_entries(const Pager& pager, const TableDef& t) {
  Expected out;
  std::vector<bool> wanted(t.columns.size(), false);
  out.counts.assign(t.real_indexes.size(), 0);
  out.ignoring.resize(t.real_indexes.size());
  bool any_ignores = false;
  for (size_t x = 0; x < t.real_indexes.size(); ++x) {
    const RealIndex& idx = t.real_indexes[x];
    if (!idx.ignore_nulls()) continue;
    any_ignores = true;
    out.ignoring[x].emplace();
    for (const IndexColumn& c : idx.columns)
      if (auto i = t.column_by_number(c.column_number)) wanted[*i] = true;
  }
  RowDecoder dec(pager, t);
  std::vector<Value> values;
  TableScan scan(pager, t);
  while (scan.next()) {
    const RowLocation& loc = scan.current();
    ++out.live;
    out.all.add(loc.id);
    if (!any_ignores) continue;
    dec.decode(loc.bytes, loc.data_page, values, &wanted);
    for (size_t x = 0; x < t.real_indexes.size(); ++x) {
      const RealIndex& idx = t.real_indexes[x];
      if (idx.ignore_nulls() && !index_columns_all_null(t, idx, values)) {
        ++out.counts[x];
        out.ignoring[x]->add(loc.id);
      }
    }
  }
  out.all.finish();
  for (size_t x = 0; x < t.real_indexes.size(); ++x) {
    if (out.ignoring[x])
      out.ignoring[x]->finish();
    else
      out.counts[x] = out.live;
  }
  return out;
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
      const std::optional<IndexEntry> last = last_entry_under(pager, t.page, e.child);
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
    out.indexes_agree = out.agrees = false;
    if (out.why.empty()) out.why = "table '" + t.name + "': " + std::move(why);
    return out;
  };
  try {
    Expected expected = expected_entries(pager, t);
    if (t.row_count != expected.live) {
      out.count_off = true;
      out.count_high = t.row_count > expected.live;
      out.agrees = false;
      out.why = "table '" + t.name + "': counts " + std::to_string(t.row_count) + " rows, " +
                std::to_string(expected.live) + " live";
    }
    std::vector<uint8_t> last_key;
    for (size_t x = 0; x < t.real_indexes.size(); ++x) {
      const std::string name = "index " + std::to_string(t.real_indexes[x].number);
      LiveRows rows = expected.rows_of(x);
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
        if (!rows.take(e.row)) return disagree(name + ": an entry for no live row, or a second");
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
