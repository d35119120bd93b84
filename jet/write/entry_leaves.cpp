#include "jet/write/entry_leaves.h"

#include <algorithm>

#include "jet/index/index_cursor.h"

namespace jet {
namespace {

// A row pointer in 32 bits, as the index stores it (page: 3 bytes, row: 1).
std::optional<uint32_t> packed(RowId row) {
  if (row.page >= (1u << 24) || row.row >= 256) return std::nullopt;
  return row.page << 8 | row.row;
}

}  // namespace

EntryLeaves EntryLeaves::gather(const Pager& pager, const TableDef& table, const RealIndex& index) {
  EntryLeaves out;
  // The row count is only a hint (a damaged one must not size anything).
  out.places_.reserve(std::min<size_t>(table.row_count, size_t{1} << 22));
  walk_index_tree(pager, table, index, [&](const IndexPage& p, std::span<const IndexPathStep>) {
    if (!p.leaf()) return true;
    for (const IndexEntry& e : p.entries())
      if (const auto r = packed(e.row)) out.places_.push_back(uint64_t{*r} << 32 | p.number());
    return true;
  });
  std::vector<uint64_t>& v = out.places_;
  std::sort(v.begin(), v.end());
  // A row with more than one entry keeps one place, with no leaf: the
  // deletion then searches every leaf, so that no copy is left behind.
  size_t kept = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (kept > 0 && v[kept - 1] >> 32 == v[i] >> 32) {
      v[kept - 1] &= ~uint64_t{0xFFFFFFFF};
      continue;
    }
    v[kept++] = v[i];
  }
  v.resize(kept);
  v.shrink_to_fit();
  return out;
}

std::optional<uint32_t> EntryLeaves::leaf_of(RowId row) const {
  const auto r = packed(row);
  if (!r) return std::nullopt;
  const uint64_t low = uint64_t{*r} << 32;
  const auto it = std::lower_bound(places_.begin(), places_.end(), low);
  if (it == places_.end() || *it >> 32 != *r) return std::nullopt;
  const auto leaf = static_cast<uint32_t>(*it & 0xFFFFFFFF);
  if (leaf == 0) return std::nullopt;
  return leaf;
}

}  // namespace jet
