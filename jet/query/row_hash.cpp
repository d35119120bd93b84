#include "jet/query/row_hash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "jet/query/value_ops.h"
#include "jet/rows/row_decoder.h"
#include "jet/storage/bytes.h"
#include "jet/storage/guarded.h"

namespace jet::query {

namespace {

// Room to reserve for a table's rows. Its definition's row count is a
// claim (Access lets it drift, and damage can make it anything), so the
// reservation is bounded by the rows the file's pages could hold (a slot
// and the smallest row, 4 bytes) and by a fixed ceiling; past that the
// entries grow with the rows actually read.
size_t rows_to_reserve(const Pager& pager, const TableDef& table) {
  constexpr uint64_t kCeiling = uint64_t{1} << 20;
  const uint64_t could_hold = uint64_t{pager.page_count()} * (pager.page_size() / 4);
  return static_cast<size_t>(std::min({uint64_t{table.row_count}, could_hold, kCeiling}));
}

void close_part(std::string& k, size_t before) {
  const auto n = static_cast<uint32_t>(k.size() - before);
  append_u32(k, n);
}

uint64_t hash_bytes(const std::string& k) {
  uint64_t h = 0x243f6a8885a308d3ull ^ k.size();
  auto mix = [&](uint64_t w) {
    h = (h ^ w) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
  };
  size_t i = 0;
  // The words are taken in the machine's byte order: the hash lives only in
  // this process's memory.
  for (; i + 8 <= k.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, k.data() + i, 8);
    mix(w);
  }
  uint64_t w = 0;
  std::memcpy(&w, k.data() + i, k.size() - i);
  mix(w);
  // The groups use the leading bits: spread every bit into them.
  h ^= h >> 32;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 29;
  return h;
}

// How a key column's equality key can be read straight from a row's bytes
// while the hash is built, without decoding the value first.
enum class Direct : uint8_t {
  No,
  Byte,
  Integer,
  Long,
  Jet4Text,  // compressed text: FF FE and one byte a character
  Jet3Text,  // code page 1252: one byte a character
};

Direct direct_kind(const Pager& pager, const Column& c) {
  switch (c.type) {
    case ColumnType::Byte:
      return Direct::Byte;
    case ColumnType::Integer:
      return Direct::Integer;
    case ColumnType::Long:
      return Direct::Long;
    case ColumnType::Text:
      if (pager.format().version != Version::Jet3) return Direct::Jet4Text;
      return (c.code_page ? c.code_page : pager.header().code_page) == 1252 ? Direct::Jet3Text : Direct::No;
    default:
      return Direct::No;
  }
}

// Appends what append_equality_key gives for the decoded field `d`, when it
// can be read off the bytes: whole numbers, and texts whose characters are
// all printable ASCII other than ' and - (one key for every spelling in
// upper or lower case). False when the value must be decoded first.
bool append_direct_key(Direct kind, Bytes d, std::string& k) {
  int64_t n = 0;
  switch (kind) {
    case Direct::No:
      return false;
    case Direct::Byte:
      if (d.size() < 1) return false;
      n = d[0];
      break;
    case Direct::Integer:
      if (d.size() < 2) return false;
      n = i16(d, 0);
      break;
    case Direct::Long:
      if (d.size() < 4) return false;
      n = i32(d, 0);
      break;
    case Direct::Jet4Text:
      if (d.size() < 2 || d[0] != 0xFF || d[1] != 0xFE) return false;
      d = d.subspan(2);
      [[fallthrough]];
    case Direct::Jet3Text: {
      size_t len = d.size();
      while (len > 0 && d[len - 1] == ' ') --len;
      for (size_t i = 0; i < len; ++i)
        if (d[i] < 0x20 || d[i] >= 0x7F || d[i] == '\'' || d[i] == '-') return false;
      const size_t at = k.size();
      k.resize(at + 1 + len);
      char* out = k.data() + at;
      out[0] = 'A';
      for (size_t i = 0; i < len; ++i) {
        const auto c = static_cast<char>(d[i]);
        out[1 + i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      }
      return true;
    }
  }
  // 'I' and the number's eight bytes, most significant first (written out
  // so that the compiler makes it one byte swap and a store).
  const auto u = static_cast<uint64_t>(n);
  const char b[9] = {'I',
                     static_cast<char>(u >> 56),
                     static_cast<char>(u >> 48),
                     static_cast<char>(u >> 40),
                     static_cast<char>(u >> 32),
                     static_cast<char>(u >> 24),
                     static_cast<char>(u >> 16),
                     static_cast<char>(u >> 8),
                     static_cast<char>(u)};
  k.append(b, 9);
  return true;
}

// The equality keys of the last texts of one column that could not be read
// off their bytes (accented letters, quotes), by their stored bytes: a column
// of codes repeats a handful of such texts over a million rows, and working
// out a key through the collation costs far more than finding it here.
class TextKeyMemo {
 public:
  // Appends the key remembered for `stored`; false when there is none.
  bool append(Bytes stored, std::string& k) const {
    const Entry& e = entries_[slot(stored)];
    if (!e.used || e.stored.size() != stored.size() ||
        (!stored.empty() && std::memcmp(e.stored.data(), stored.data(), stored.size()) != 0))
      return false;
    k += e.key;
    return true;
  }
  void remember(Bytes stored, std::string_view key) {
    if (stored.size() > kLongest) return;  // long texts seldom repeat
    Entry& e = entries_[slot(stored)];
    e.used = true;
    e.stored.assign(stored.begin(), stored.end());
    e.key.assign(key);
  }

 private:
  static constexpr size_t kSlots = 64, kLongest = 64;
  struct Entry {
    bool used = false;
    std::vector<uint8_t> stored;
    std::string key;
  };
  static size_t slot(Bytes stored) {
    uint32_t h = 2166136261u;
    for (uint8_t b : stored) h = (h ^ b) * 16777619u;
    return h % kSlots;
  }
  std::array<Entry, kSlots> entries_;
};

}  // namespace

uint64_t key_hash(std::span<const Value* const> values, std::string& k) {
  // The equality keys of the values, each closed by its length so that keys
  // of several columns cannot run into each other, hashed eight bytes at a
  // time.
  k.clear();
  for (const Value* v : values) {
    const size_t before = k.size();
    append_equality_key(*v, k);
    close_part(k, before);
  }
  return hash_bytes(k);
}

RowHash RowHash::build(const Pager& pager, const TableDef& table, std::vector<size_t> columns) {
  RowHash h;
  h.columns_ = std::move(columns);
  std::vector<Direct> direct;
  for (size_t c : h.columns_) direct.push_back(direct_kind(pager, table.columns[c]));
  std::vector<TextKeyMemo> memo(h.columns_.size());
  std::vector<std::pair<uint64_t, uint32_t>> entries;
  entries.reserve(rows_to_reserve(pager, table));
  RowDecoder dec(pager, table);
  RowLayout lay;
  std::string k;
  guarded(pager, [&] {
    TableScan scan(pager, table);
    while (scan.next()) {
      const RowLocation& loc = scan.current();
      if (loc.id.row > 0xFF || loc.id.page > 0xFFFFFF) continue;  // not addressable by a row pointer
      // The key as key_hash would make it from the decoded values; most
      // columns are read straight from the row's bytes.
      dec.layout_columns(loc.bytes, loc.data_page, h.columns_, lay);
      k.clear();
      bool null = false;
      for (size_t i = 0; i < h.columns_.size() && !null; ++i) {
        const size_t c = h.columns_[i];
        const RowLayout::Field& f = lay.fields[c];
        const size_t before = k.size();
        const bool text = table.columns[c].type == ColumnType::Text;
        const Bytes stored = f.present ? loc.bytes.subspan(f.start, f.length) : Bytes{};
        if (f.present && (append_direct_key(direct[i], stored, k) || (text && memo[i].append(stored, k)))) {
          close_part(k, before);
          continue;
        }
        const Value v = dec.value(loc.bytes, lay, c, loc.data_page);
        null = v.null;  // a NULL equals nothing: never a candidate
        if (!null) {
          append_equality_key(v, k);
          if (text) memo[i].remember(stored, std::string_view(k).substr(before));
          close_part(k, before);
        }
      }
      if (!null) entries.emplace_back(hash_bytes(k), (loc.id.page << 8) | loc.id.row);
    }
  });
  // Groups by the leading bits, about one row a group. Placing a million
  // entries straight into their groups would write all over three arrays
  // of megabytes; instead they are first sorted in place by their first
  // (up to) ten bits into runs of about a thousand, and each run is then
  // counted and placed within a few kilobytes of the arrays.
  while (h.bits_ < 31 && (size_t{1} << h.bits_) < entries.size()) ++h.bits_;
  const size_t groups = size_t{1} << h.bits_;
  auto group = [&](uint64_t hash) {
    return h.bits_ == 0 ? size_t{0} : static_cast<size_t>(hash >> (64 - h.bits_));
  };
  const int run_bits = std::min(h.bits_, 10);
  const size_t runs = size_t{1} << run_bits;
  auto run = [&](uint64_t hash) {
    return run_bits == 0 ? size_t{0} : static_cast<size_t>(hash >> (64 - run_bits));
  };
  std::vector<size_t> run_start(runs + 1, 0);
  for (const auto& e : entries) ++run_start[run(e.first) + 1];
  for (size_t r = 0; r < runs; ++r) run_start[r + 1] += run_start[r];
  std::vector<size_t> fill(run_start.begin(), run_start.end() - 1);
  for (size_t r = 0; r < runs; ++r)
    while (fill[r] < run_start[r + 1]) {
      // Carry the entry found here to its run, and the one found there to
      // its own, until one belongs here.
      auto e = entries[fill[r]];
      for (size_t to = run(e.first); to != r; to = run(e.first)) std::swap(e, entries[fill[to]++]);
      entries[fill[r]++] = e;
    }
  // start_[g + 1] counts group g, then becomes where g ends; each entry is
  // placed just below its group's end, which leaves start_[g + 1] at the
  // start of g, hence the shift at the end.
  h.start_.assign(groups + 1, 0);
  for (const auto& e : entries) ++h.start_[group(e.first) + 1];
  for (size_t g = 0; g < groups; ++g) h.start_[g + 1] += h.start_[g];
  h.low_.resize(entries.size());
  h.rows_.resize(entries.size());
  for (const auto& [hash, row_id] : entries) {
    const uint32_t at = --h.start_[group(hash) + 1];
    h.low_[at] = static_cast<uint32_t>(hash);
    h.rows_[at] = row_id;
  }
  std::copy(h.start_.begin() + 1, h.start_.end(), h.start_.begin());
  h.start_[groups] = static_cast<uint32_t>(entries.size());
  return h;
}

std::vector<RowId> RowHash::find(std::span<const Value* const> key) const {
  std::vector<RowId> out;
  if (rows_.empty()) return out;
  const uint64_t k = key_hash(key, key_);
  const size_t g = bits_ == 0 ? 0 : static_cast<size_t>(k >> (64 - bits_));
  for (uint32_t at = start_[g]; at < start_[g + 1]; ++at)
    if (low_[at] == static_cast<uint32_t>(k))
      out.push_back(RowId{rows_[at] >> 8, static_cast<uint16_t>(rows_[at] & 0xFF)});
  std::sort(out.begin(), out.end());  // storage order, as a scan gives them
  return out;
}

}  // namespace jet::query
