#include "jet/query/row_hash.h"

#include <algorithm>
#include <numeric>

#include "jet/data/row_decoder.h"
#include "jet/database.h"
#include "jet/query/value_ops.h"

namespace jet::query {

uint64_t key_hash(std::span<const Value* const> values) {
  // FNV-1a over the equality keys, each closed by its length so that keys
  // of several columns cannot run into each other.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (const Value* v : values) {
    const std::string k = equality_key(*v);
    for (unsigned char c : k) mix(c);
    const size_t n = k.size();
    for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(n >> (8 * i)));
  }
  return h;
}

RowHash RowHash::build(const Pager& pager, const TableDef& table, std::vector<size_t> columns) {
  RowHash h;
  h.columns_ = std::move(columns);
  std::vector<bool> wanted(table.columns.size(), false);
  for (size_t c : h.columns_) wanted[c] = true;
  std::vector<std::pair<uint64_t, uint32_t>> entries;
  entries.reserve(table.row_count);
  RowDecoder dec(pager, table);
  std::vector<Value> row;
  std::vector<const Value*> key(h.columns_.size());
  guarded(pager, [&] {
    TableScan scan(pager, table);
    while (scan.next()) {
      const RowLocation& loc = scan.current();
      if (loc.id.row > 0xFF || loc.id.page > 0xFFFFFF) continue;  // not addressable by a row pointer
      dec.decode(loc.bytes, loc.data_page, row, &wanted);
      bool null = false;
      for (size_t i = 0; i < h.columns_.size(); ++i) {
        key[i] = &row[h.columns_[i]];
        null = null || key[i]->null;
      }
      if (null) continue;  // a NULL equals nothing: never a candidate
      entries.emplace_back(key_hash(key), (loc.id.page << 8) | loc.id.row);
    }
  });
  std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
  h.hashes_.reserve(entries.size());
  h.rows_.reserve(entries.size());
  for (auto& [hash, row_id] : entries) {
    h.hashes_.push_back(hash);
    h.rows_.push_back(row_id);
  }
  return h;
}

std::vector<RowId> RowHash::find(std::span<const Value* const> key) const {
  const uint64_t k = key_hash(key);
  auto [lo, hi] = std::equal_range(hashes_.begin(), hashes_.end(), k);
  std::vector<RowId> out;
  for (auto it = lo; it != hi; ++it) {
    const uint32_t r = rows_[static_cast<size_t>(it - hashes_.begin())];
    out.push_back(RowId{r >> 8, static_cast<uint16_t>(r & 0xFF)});
  }
  return out;  // stable sort kept scan order within one hash
}

}  // namespace jet::query
