#include "jet/write/long_value_refs.h"

#include <unordered_set>

#include "jet/data/data_page.h"
#include "jet/data/long_value.h"
#include "jet/error.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"

namespace jet {
namespace {

uint64_t key(RowPointer p) {
  return (static_cast<uint64_t>(p.page) << 8) | p.row;
}

// The LVAL rows a value uses. A value whose chain breaks off still uses the
// rows up to the break: they are counted too, so that no other deletion
// frees what reading this value reaches.
std::vector<RowPointer> value_rows(const Pager& pager, Bytes field, uint32_t page) {
  try {
    // A value of one LVAL row uses just the row its reference names: nothing
    // to read to know it (most values are such; only chains are followed).
    const LongValueRef ref = decode_long_value_ref(pager, field, page);
    if (ref.kind == LongValueKind::Inline || ref.length == 0) return {};
    if (ref.kind == LongValueKind::SingleRow) return {ref.first};
    return long_value_rows(pager, field, page);
  } catch (const Error&) {
  } catch (const OutOfBounds&) {
  }
  std::vector<RowPointer> out;
  try {
    const LongValueRef ref = decode_long_value_ref(pager, field, page);
    if (ref.kind == LongValueKind::Inline || ref.length == 0) return out;
    if (ref.kind == LongValueKind::SingleRow) return {ref.first};
    std::unordered_set<uint64_t> seen;
    for (RowPointer at = ref.first;
         at.page != 0 && at.page < pager.page_count() && seen.insert(key(at)).second;) {
      out.push_back(at);
      const RowRef r = read_row(pager, at, "long value");
      if (r.bytes.size() < 4) break;
      at = row_pointer(r.bytes, 0);
    }
  } catch (const Error&) {
  } catch (const OutOfBounds&) {
  }
  return out;
}

}  // namespace

LongValueRefs::Uses LongValueRefs::gather(const Pager& pager, const TableDef& table) {
  Uses uses;
  std::vector<size_t> long_columns;
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (is_long_value(table.columns[i].type)) long_columns.push_back(i);
  if (long_columns.empty()) return uses;
  RowDecoder dec(pager, table);
  RowLayout lay;
  TableScan scan(pager, table);
  while (scan.next()) {
    const RowLocation& loc = scan.current();
    try {
      dec.layout(loc.bytes, loc.data_page, lay);
    } catch (const Error&) {
      continue;  // a row that cannot be read uses nothing we can name
    } catch (const OutOfBounds&) {
      continue;
    }
    for (size_t i : long_columns) {
      if (!lay.fields[i].present || lay.fields[i].length == 0) continue;
      for (const RowPointer& r :
           value_rows(pager, loc.bytes.subspan(lay.fields[i].start, lay.fields[i].length), loc.data_page))
        ++uses[key(r)];
    }
  }
  return uses;
}

std::vector<RowPointer> LongValueRefs::release(const Pager& pager, const TableDef& table,
                                               const std::vector<RowPointer>& rows) {
  if (rows.empty()) return {};
  auto it = uses_.find(table.page);
  if (it == uses_.end()) it = uses_.emplace(table.page, gather(pager, table)).first;
  Uses& uses = it->second;
  std::vector<RowPointer> alone;
  for (const RowPointer& r : rows) {
    auto u = uses.find(key(r));
    // Uncounted: no live value reached it when the table was counted.
    if (u == uses.end() || u->second <= 1) {
      if (u != uses.end()) uses.erase(u);
      alone.push_back(r);
    } else {
      --u->second;
    }
  }
  return alone;
}

}  // namespace jet
