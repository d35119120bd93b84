#include "jet/query/row_hash.h"

#include <algorithm>
#include <numeric>

#include "jet/data/row_decoder.h"
#include "jet/database.h"
#include "jet/query/value_ops.h"

namespace jet::query {

uint64_t key_hash(std::span<const Value* const> values) {
  // FNV-1a over the equality keys, each closed by its length so that keys
  // of several columns cannot run into each other. The key's buffer is kept
  // from call to call: a hash is built from a million rows.
  thread_local std::string k;
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (const Value* v : values) {
    k.clear();
    append_equality_key(*v, k);
    for (unsigned char c : k) mix(c);
    const size_t n = k.size();
    for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(n >> (8 * i)));
  }
  // FNV's last bytes reach the high bits weakly; the groups use those.
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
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
  // Groups by the leading bits, about one row a group: counted, then placed
  // in scan order (a counting sort keeps the order within a group).
  while (h.bits_ < 31 && (size_t{1} << h.bits_) < entries.size()) ++h.bits_;
  const size_t groups = size_t{1} << h.bits_;
  auto group = [&](uint64_t hash) {
    return h.bits_ == 0 ? size_t{0} : static_cast<size_t>(hash >> (64 - h.bits_));
  };
  h.start_.assign(groups + 1, 0);
  for (const auto& e : entries) ++h.start_[group(e.first) + 1];
  for (size_t g = 0; g < groups; ++g) h.start_[g + 1] += h.start_[g];
  h.low_.resize(entries.size());
  h.rows_.resize(entries.size());
  std::vector<uint32_t> next(h.start_.begin(), h.start_.end() - 1);
  for (const auto& [hash, row_id] : entries) {
    const uint32_t at = next[group(hash)]++;
    h.low_[at] = static_cast<uint32_t>(hash);
    h.rows_[at] = row_id;
  }
  return h;
}

std::vector<RowId> RowHash::find(std::span<const Value* const> key) const {
  std::vector<RowId> out;
  if (rows_.empty()) return out;
  const uint64_t k = key_hash(key);
  const size_t g = bits_ == 0 ? 0 : static_cast<size_t>(k >> (64 - bits_));
  for (uint32_t at = start_[g]; at < start_[g + 1]; ++at)
    if (low_[at] == static_cast<uint32_t>(k))
      out.push_back(RowId{rows_[at] >> 8, static_cast<uint16_t>(rows_[at] & 0xFF)});
  return out;  // scan order
}

}  // namespace jet::query
