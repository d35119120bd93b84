#include "jet/query/filter_memo.h"

#include <algorithm>
#include <cstring>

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

void FilterMemo::Codes::push(uint32_t code) {
  const unsigned need = code <= 0xFF ? 1 : code <= 0xFFFF ? 2 : 4;
  if (need > width) {
    const size_t n = bytes.size() / width;
    std::vector<uint8_t> wider(n * need);
    for (size_t r = 0; r < n; ++r) {
      const uint32_t c = at(r);
      std::memcpy(wider.data() + r * need, &c, need);  // the low bytes, in this machine's order
    }
    bytes = std::move(wider);
    width = need;
  }
  const size_t at_end = bytes.size();
  bytes.resize(at_end + width);
  std::memcpy(bytes.data() + at_end, &code, width);
}

uint32_t FilterMemo::Codes::at(size_t slot) const {
  uint32_t c = 0;
  std::memcpy(&c, bytes.data() + slot * width, width);
  return c;
}

std::optional<FilterMemo> FilterMemo::build(const Pager& pager, const TableDef& table,
                                            std::vector<size_t> columns) {
  FilterMemo m;
  m.columns_ = std::move(columns);
  if (m.columns_.empty()) return std::nullopt;
  for (size_t c : m.columns_)
    if (c >= table.columns.size() || !keepable(table.columns[c].type)) return std::nullopt;
  const size_t n = m.columns_.size();
  m.values_.resize(n);
  m.codes_.resize(n);
  m.first_.assign(pager.page_count(), 0);
  m.rows_.assign(pager.page_count(), 0);
  std::vector<std::unordered_map<std::string, uint32_t>> index(n);
  RowDecoder dec(pager, table);
  RowLayout lay;
  std::string k;
  bool kept = true;
  size_t slots = 0;
  uint32_t page = 0;  // the page whose rows are being kept, 0 before the first
  guarded(pager, [&] {
    TableScan scan(pager, table);
    while (scan.next()) {
      const RowLocation& loc = scan.current();
      const RowId id = loc.id;
      if (id.page >= m.first_.size() || id.page == 0 || id.row >= 0xFFFF) {
        kept = false;
        return;
      }
      if (id.page != page) {
        // Each page once, its rows in one run: otherwise nothing is kept.
        if (m.first_[id.page] != 0) {
          kept = false;
          return;
        }
        page = id.page;
        m.first_[page] = static_cast<uint32_t>(slots + 1);
      } else if (id.row < m.rows_[page]) {
        kept = false;
        return;
      }
      // Slots between the rows met (deleted ones) are kept as unknown.
      while (m.rows_[page] <= id.row) {
        m.known_.push_back(false);
        for (Codes& c : m.codes_) c.push(0);
        ++m.rows_[page];
        ++slots;
      }
      if (slots > UINT32_MAX - 1) {
        kept = false;
        return;
      }
      dec.layout_columns(loc.bytes, loc.data_page, m.columns_, lay);
      const size_t slot = slots - 1;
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
        // The slot's placeholder code, replaced.
        Codes& c = m.codes_[x];
        c.bytes.resize(slot * c.width);
        c.push(it->second);
      }
      m.known_[slot] = true;
    }
  });
  if (!kept) return std::nullopt;
  return m;
}

size_t FilterMemo::slot_of(RowId id) const {
  if (id.page >= first_.size() || first_[id.page] == 0 || id.row >= rows_[id.page]) return kNone;
  return first_[id.page] - 1 + size_t{id.row};
}

size_t FilterMemo::find(RowId id) const {
  const size_t slot = slot_of(id);
  return slot != kNone && known_[slot] ? slot : kNone;
}

const Value& FilterMemo::value(size_t k, size_t slot) const {
  return values_[k][codes_[k].at(slot)];
}

void FilterMemo::forget(RowId id) {
  const size_t slot = slot_of(id);
  if (slot != kNone) known_[slot] = false;
}

size_t FilterMemo::memory_bytes() const {
  size_t bytes = first_.capacity() * 4 + rows_.capacity() * 2 + known_.capacity() / 8;
  for (const Codes& c : codes_) bytes += c.bytes.capacity();
  for (const auto& v : values_) bytes += v.capacity() * sizeof(Value);
  return bytes;
}

}  // namespace jet::query
