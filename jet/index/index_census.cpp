#include "jet/index/index_census.h"

#include <vector>

#include "jet/error.h"
#include "jet/index/index_cursor.h"
#include "jet/index/key_encoding.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/storage/bytes.h"

namespace jet {
namespace {

// The entries `index` should hold for every live row counted: all of them,
// except the rows an ignore-nulls index leaves out.
std::vector<size_t> expected_entries(const Pager& pager, const TableDef& t, size_t& live) {
  std::vector<size_t> expected(t.real_indexes.size(), 0);
  bool any_ignores = false;
  std::vector<bool> wanted(t.columns.size(), false);
  for (const RealIndex& idx : t.real_indexes) {
    if (!idx.ignore_nulls()) continue;
    any_ignores = true;
    for (const IndexColumn& c : idx.columns)
      if (auto i = t.column_by_number(c.column_number)) wanted[*i] = true;
  }
  RowDecoder dec(pager, t);
  std::vector<Value> values;
  TableScan scan(pager, t);
  live = 0;
  while (scan.next()) {
    ++live;
    if (!any_ignores) continue;
    const RowLocation& loc = scan.current();
    dec.decode(loc.bytes, loc.data_page, values, &wanted);
    for (size_t x = 0; x < t.real_indexes.size(); ++x) {
      const RealIndex& idx = t.real_indexes[x];
      if (idx.ignore_nulls() && !index_columns_all_null(t, idx, values)) ++expected[x];
    }
  }
  for (size_t x = 0; x < t.real_indexes.size(); ++x)
    if (!t.real_indexes[x].ignore_nulls()) expected[x] = live;
  return expected;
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
    size_t live = 0;
    const std::vector<size_t> expected = expected_entries(pager, t, live);
    if (t.row_count != live)
      return disagree("counts " + std::to_string(t.row_count) + " rows, " + std::to_string(live) + " live");
    for (size_t x = 0; x < t.real_indexes.size(); ++x) {
      IndexCursor cursor(pager, t, t.real_indexes[x]);
      cursor.seek_first();
      size_t n = 0;
      while (cursor.next()) ++n;
      if (n != expected[x])
        return disagree("index " + std::to_string(t.real_indexes[x].number) + " has " + std::to_string(n) +
                        " entries for " + std::to_string(expected[x]) + " rows");
    }
  } catch (const Error& e) {
    return disagree(e.detail());
  } catch (const OutOfBounds&) {
    return disagree("a structure is cut short");
  }
  return out;
}

}  // namespace jet
