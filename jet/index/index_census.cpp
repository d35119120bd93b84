#include "jet/index/index_census.h"

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "jet/error.h"
#include "jet/index/index_cursor.h"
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
    }
  } catch (const Error& e) {
    return disagree(e.detail());
  } catch (const OutOfBounds&) {
    return disagree("a structure is cut short");
  }
  return out;
}

}  // namespace jet
