#include "jet/query/filter_memo.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/storage/guarded.h"

namespace jet::query {

namespace {

// Past this many distinct values in one column the memo is not kept: it
// serves columns that a selection compares with a few values (a status, a
// client code), not a table's copy.
constexpr size_t kMaxDistinct = size_t{1} << 18;

bool keepable(ColumnType t) {
  return t != ColumnType::Memo && t != ColumnType::Ole;
}

// A value's every field, so that only values the decoder made alike share
// a code (not values Jet merely finds equal, 'a' and 'A').
void exact_key(const Value& v, std::string& k) {
  k.clear();
  k.push_back(static_cast<char>(v.type));
  k.push_back(v.null ? 1 : 0);
  char word[8];
  std::memcpy(word, &v.i, 8);
  k.append(word, 8);
  std::memcpy(word, &v.d, 8);
  k.append(word, 8);
  k.append(v.s);
}

}  // namespace

std::optional<FilterMemo> FilterMemo::build(const Pager& pager, const TableDef& table,
                                            std::vector<size_t> columns) {
  FilterMemo m;
  m.columns_ = std::move(columns);
  if (m.columns_.empty()) return std::nullopt;
  for (size_t c : m.columns_)
    if (c >= table.columns.size() || !keepable(table.columns[c].type)) return std::nullopt;
  const size_t n = m.columns_.size();
  m.values_.resize(n);
  std::vector<std::unordered_map<std::string, uint32_t>> index(n);
  RowDecoder dec(pager, table);
  RowLayout lay;
  std::string k;
  // Room for the rows the definition claims, bounded by what the file's
  // pages could hold (a claim may be anything in a damaged file) and by a
  // ceiling past which the vectors grow with the rows read.
  const uint64_t could_hold = uint64_t{pager.page_count()} * (pager.page_size() / 4);
  const auto reserve =
      static_cast<size_t>(std::min({uint64_t{table.row_count}, could_hold, uint64_t{1} << 23}));
  m.ids_.reserve(reserve);
  m.codes_.reserve(reserve * n);
  bool sorted = true;
  bool kept = true;
  guarded(pager, [&] {
    TableScan scan(pager, table);
    while (scan.next()) {
      const RowLocation& loc = scan.current();
      if (loc.id.row > 0xFF || loc.id.page > 0xFFFFFF) continue;  // left to the file
      dec.layout_columns(loc.bytes, loc.data_page, m.columns_, lay);
      const uint32_t id = (loc.id.page << 8) | loc.id.row;
      if (!m.ids_.empty() && id <= m.ids_.back()) sorted = false;
      m.ids_.push_back(id);
      for (size_t x = 0; x < n; ++x) {
        Value v = dec.value(loc.bytes, lay, m.columns_[x], loc.data_page);
        exact_key(v, k);
        auto [it, added] = index[x].try_emplace(k, static_cast<uint32_t>(m.values_[x].size()));
        if (added) {
          if (m.values_[x].size() >= kMaxDistinct) {
            kept = false;
            return;
          }
          m.values_[x].push_back(std::move(v));
        }
        m.codes_.push_back(it->second);
      }
    }
  });
  if (!kept) return std::nullopt;
  if (!sorted) {
    std::vector<uint32_t> order(m.ids_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return m.ids_[a] < m.ids_[b]; });
    std::vector<uint32_t> ids(m.ids_.size()), codes(m.codes_.size());
    for (size_t r = 0; r < order.size(); ++r) {
      ids[r] = m.ids_[order[r]];
      std::copy_n(m.codes_.begin() + static_cast<std::ptrdiff_t>(order[r] * n), n,
                  codes.begin() + static_cast<std::ptrdiff_t>(r * n));
    }
    // A row met twice (a damaged page chain) is left to the file.
    for (size_t r = 1; r < ids.size(); ++r)
      if (ids[r] == ids[r - 1]) codes[r * n] = codes[(r - 1) * n] = kGone;
    m.ids_ = std::move(ids);
    m.codes_ = std::move(codes);
  }
  return m;
}

const uint32_t* FilterMemo::find(RowId id) const {
  if (id.row > 0xFF || id.page > 0xFFFFFF) return nullptr;
  const uint32_t key = (id.page << 8) | id.row;
  auto it = std::lower_bound(ids_.begin(), ids_.end(), key);
  if (it == ids_.end() || *it != key) return nullptr;
  const uint32_t* codes = codes_.data() + static_cast<size_t>(it - ids_.begin()) * columns_.size();
  return codes[0] == kGone ? nullptr : codes;
}

void FilterMemo::forget(RowId id) {
  if (id.row > 0xFF || id.page > 0xFFFFFF) return;
  const uint32_t key = (id.page << 8) | id.row;
  auto it = std::lower_bound(ids_.begin(), ids_.end(), key);
  if (it == ids_.end() || *it != key) return;
  codes_[static_cast<size_t>(it - ids_.begin()) * columns_.size()] = kGone;
}

size_t FilterMemo::memory_bytes() const {
  size_t bytes = ids_.capacity() * 4 + codes_.capacity() * 4;
  for (const auto& v : values_) bytes += v.capacity() * sizeof(Value);
  return bytes;
}

}  // namespace jet::query
