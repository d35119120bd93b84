// A tiny Jet 4 database built byte by byte, so that tests can damage any
// structure of it without needing the shared fixtures: header, catalog, one
// table with inline, single-row and chained memos, an overflow row and a
// deleted row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "jet/storage/header.h"

namespace crafted {

using Buffer = std::vector<uint8_t>;

inline constexpr uint32_t kPageSize = 4096;

// Page numbers of the crafted database.
inline constexpr uint32_t kHeaderPage = 0;
inline constexpr uint32_t kGlobalMapPage = 1;
inline constexpr uint32_t kCatalogTdef = 2;
inline constexpr uint32_t kMapPage = 3;  // usage-map rows
inline constexpr uint32_t kCatalogData = 4;
inline constexpr uint32_t kTableTdef = 5;
inline constexpr uint32_t kTableData = 6;
inline constexpr uint32_t kLvalPage = 7;
inline constexpr uint32_t kPageCount = 8;

// Rows of the map page.
inline constexpr uint8_t kCatalogOwnedMapRow = 0;
inline constexpr uint8_t kTableOwnedMapRow = 2;

// Rows of the catalog data page: the "Tables" container, then table "T".
inline constexpr uint8_t kTablesContainerRow = 0;
inline constexpr uint8_t kTableEntryRow = 1;
inline constexpr int32_t kTablesContainerId = 0x0F000001;

// Rows of table "T" (columns id LONG, name TEXT, notes MEMO, flag BOOLEAN).
inline constexpr uint8_t kInlineMemoRow = 0;
inline constexpr uint8_t kSingleMemoRow = 1;  // memo on LVAL row 0
inline constexpr uint8_t kChainMemoRow = 2;   // memo chained over LVAL rows 1 and 2
inline constexpr uint8_t kOverflowRow = 3;    // points at row 4
inline constexpr uint8_t kOverflowTarget = 4;
inline constexpr uint8_t kDeletedRow = 5;

inline const std::string kSingleMemo = "a memo that lives on one long-value row";
inline const std::string kChainHead = "first chunk of a chained memo, ";
inline const std::string kChainTail = "and its second chunk";

// Creation date of the header; its integer part masks the password field.
inline constexpr double kCreationDate = 38135.74;

inline void put16(Buffer& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Buffer& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t get16(const Buffer& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t get32(const Buffer& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint32_t row_pointer(uint32_t page, uint8_t row) {
  return (page << 8) | row;
}
inline size_t page_at(uint32_t page) {
  return static_cast<size_t>(page) * kPageSize;
}

inline Buffer ucs2(std::string_view ascii) {
  Buffer out;
  for (char c : ascii) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}
inline void append(Buffer& to, const Buffer& from) {
  to.insert(to.end(), from.begin(), from.end());
}
inline void append16(Buffer& to, uint32_t v) {
  to.push_back(static_cast<uint8_t>(v));
  to.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append32(Buffer& to, uint32_t v) {
  for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Fills a data page: rows packed from the end, slot 0 last. `flags` are
// or-ed into the slot entries.
inline void data_page(Buffer& db, uint32_t page, uint32_t owner, const std::vector<Buffer>& rows,
                      const std::vector<uint16_t>& flags = {}) {
  const size_t p = page_at(page);
  db[p] = 0x01;
  db[p + 1] = 0x01;
  put32(db, p + 4, owner);
  put16(db, p + 0x0C, static_cast<uint32_t>(rows.size()));
  size_t end = kPageSize;
  size_t used = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t start = end - rows[i].size();
    std::copy(rows[i].begin(), rows[i].end(), db.begin() + static_cast<ptrdiff_t>(p + start));
    const uint16_t f = i < flags.size() ? flags[i] : 0;
    put16(db, p + 0x0E + 2 * i, static_cast<uint32_t>(start) | f);
    used += rows[i].size();
    end = start;
  }
  put16(db, p + 2, static_cast<uint32_t>(kPageSize - 0x0E - 2 * rows.size() - used));
}

// A Jet 4 row: column count, fixed area, variable data, offset table
// (end of data, then slots last to first), variable count, null mask.
inline Buffer row(uint16_t col_count, const Buffer& fixed, const std::vector<Buffer>& vars,
                  uint32_t present) {
  Buffer r;
  append16(r, col_count);
  append(r, fixed);
  std::vector<uint32_t> offs;
  for (const auto& v : vars) {
    offs.push_back(static_cast<uint32_t>(r.size()));
    append(r, v);
  }
  append16(r, static_cast<uint32_t>(r.size()));  // end of data
  for (size_t i = vars.size(); i-- > 0;) append16(r, offs[i]);
  append16(r, static_cast<uint32_t>(vars.size()));
  for (uint16_t i = 0; i < (col_count + 7) / 8; ++i) r.push_back(static_cast<uint8_t>(present >> (8 * i)));
  return r;
}

struct ColumnDesign {
  const char* name;
  uint8_t type;
  uint16_t number;
  uint16_t var_slot;
  uint8_t flags;  // 0x01 fixed
  uint16_t fixed_offset;
  uint16_t length;
};

// Writes a single-page tdef with no indexes.
inline void tdef_page(Buffer& db, uint32_t page, const std::vector<ColumnDesign>& cols, uint32_t owned_map,
                      uint32_t free_map, uint8_t table_type) {
  Buffer t(0x3F, 0);
  t[0] = 0x02;
  t[1] = 0x01;
  put32(t, 0x0C, 1625);
  put32(t, 0x10, 0);  // row count: readers must not rely on it
  t[0x18] = 1;
  t[0x28] = table_type;
  uint16_t vars = 0;
  for (const auto& c : cols)
    if (!(c.flags & 0x01) && c.type != 0x01) ++vars;
  put16(t, 0x29, static_cast<uint32_t>(cols.size()));
  put16(t, 0x2B, vars);
  put16(t, 0x2D, static_cast<uint32_t>(cols.size()));
  put32(t, 0x37, owned_map);
  put32(t, 0x3B, free_map);
  for (const auto& c : cols) {
    Buffer d(25, 0);
    d[0] = c.type;
    put32(d, 1, 1625);
    put16(d, 5, c.number);
    put16(d, 7, c.var_slot);
    put16(d, 9, c.number);
    if (c.type == 0x0A || c.type == 0x0C) put16(d, 11, 1033);
    d[15] = c.flags;
    put16(d, 21, c.fixed_offset);
    put16(d, 23, c.length);
    append(t, d);
  }
  for (const auto& c : cols) {
    Buffer n = ucs2(c.name);
    append16(t, static_cast<uint32_t>(n.size()));
    append(t, n);
  }
  append16(t, 0xFFFF);  // no long-value column maps
  put32(t, 0x08, static_cast<uint32_t>(t.size()));
  put16(t, 0x02, static_cast<uint32_t>(kPageSize - t.size() - 8));
  std::copy(t.begin(), t.end(), db.begin() + static_cast<ptrdiff_t>(page_at(page)));
}

inline Buffer inline_map(std::initializer_list<uint32_t> pages) {
  Buffer m(5 + 8, 0);  // covers pages 0..63
  for (uint32_t p : pages) m[5 + p / 8] |= static_cast<uint8_t>(1u << (p % 8));
  return m;
}

inline Buffer fixed_long(std::initializer_list<int64_t> values_and_sizes) {
  // Pairs of (value, byte count).
  Buffer out;
  const int64_t* v = values_and_sizes.begin();
  for (size_t i = 0; i + 1 < values_and_sizes.size(); i += 2) {
    for (int64_t k = 0; k < v[i + 1]; ++k)
      out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v[i]) >> (8 * k)));
  }
  return out;
}

// The 12-byte long-value reference of a memo, with inline data when kind is 0x80.
inline Buffer memo_ref(uint32_t length, uint8_t kind, uint32_t first_row, const Buffer& inline_data = {}) {
  Buffer r;
  append32(r, length | (static_cast<uint32_t>(kind) << 24));
  append32(r, first_row);
  append32(r, 0);
  append(r, inline_data);
  return r;
}

// A row of the crafted catalog: Id, ParentId, Name, Type, Flags = 0.
inline Buffer catalog_row(int32_t id, int32_t parent, int16_t type, std::string_view name) {
  return row(5, fixed_long({id, 4, parent, 4, type, 2, 0, 4}), {ucs2(name)}, 0x1F);
}

inline Buffer header_page() {
  Buffer h(kPageSize, 0);
  h[1] = 0x01;
  const char name[] = "Standard Jet DB";
  std::copy(name, name + sizeof name, h.begin() + 4);
  put32(h, 0x14, 1);
  put16(h, 0x3C, 1252);
  put16(h, 0x6E, 1033);
  uint64_t bits;
  std::memcpy(&bits, &kCreationDate, sizeof bits);
  for (int i = 0; i < 8; ++i) h[0x72 + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
  // No password: the field holds exactly the creation-date pattern.
  const auto day = static_cast<uint32_t>(kCreationDate);
  for (size_t i = 0; i < 40; ++i) h[0x42 + i] = static_cast<uint8_t>(day >> (8 * (i % 4)));
  jet::toggle_header_mask(h, jet::Version::Jet4);
  return h;
}

// The whole database.
inline Buffer build() {
  Buffer db(page_at(kPageCount), 0);
  Buffer h = header_page();
  std::copy(h.begin(), h.end(), db.begin());
  data_page(db, kGlobalMapPage, 1, {inline_map({})});

  tdef_page(db, kCatalogTdef,
            {{"Id", 0x04, 0, 0, 0x03, 0, 4},
             {"ParentId", 0x04, 1, 0, 0x03, 4, 4},
             {"Name", 0x0A, 2, 0, 0x02, 0, 510},
             {"Type", 0x03, 3, 0, 0x03, 8, 2},
             {"Flags", 0x04, 4, 0, 0x03, 10, 4}},
            row_pointer(kMapPage, kCatalogOwnedMapRow), row_pointer(kMapPage, kCatalogOwnedMapRow + 1), 0x53);
  data_page(db, kMapPage, 0,
            {inline_map({kCatalogData}), inline_map({}), inline_map({kTableData}), inline_map({})});
  data_page(db, kCatalogData, kCatalogTdef,
            {catalog_row(kTablesContainerId, 0x0F000000, 3, "Tables"),
             catalog_row(kTableTdef, kTablesContainerId, 1, "T")});

  tdef_page(db, kTableTdef,
            {{"id", 0x04, 0, 0, 0x03, 0, 4},
             {"name", 0x0A, 1, 0, 0x02, 0, 100},
             {"notes", 0x0C, 2, 1, 0x02, 0, 0},
             {"flag", 0x01, 3, 0, 0x03, 4, 0}},
            row_pointer(kMapPage, kTableOwnedMapRow), row_pointer(kMapPage, kTableOwnedMapRow + 1), 0x4E);
  const Buffer chain_head = ucs2(kChainHead), chain_tail = ucs2(kChainTail), single = ucs2(kSingleMemo);
  const auto chain_len = static_cast<uint32_t>(chain_head.size() + chain_tail.size());
  Buffer overflow_pointer;
  append32(overflow_pointer, row_pointer(kTableData, kOverflowTarget));
  data_page(
      db, kTableData, kTableTdef,
      {row(4, fixed_long({1, 4}), {ucs2("alpha"), memo_ref(10, 0x80, 0, ucs2("short"))}, 0x0F),
       row(4, fixed_long({2, 4}),
           {ucs2("beta"), memo_ref(static_cast<uint32_t>(single.size()), 0x40, row_pointer(kLvalPage, 0))},
           0x07),
       row(4, fixed_long({3, 4}), {ucs2("gamma"), memo_ref(chain_len, 0x00, row_pointer(kLvalPage, 1))},
           0x0F),
       overflow_pointer,
       row(4, fixed_long({4, 4}), {ucs2("delta")}, 0x03),
       {}},
      {0, 0, 0, 0x4000, 0x8000, 0xC000});
  Buffer chunk1, chunk2;
  append32(chunk1, row_pointer(kLvalPage, 2));
  append(chunk1, chain_head);
  append32(chunk2, 0);
  append(chunk2, chain_tail);
  data_page(db, kLvalPage, 0x4C41564C, {single, chunk1, chunk2});
  return db;
}

// File offset of the first byte of row `r` on data page `page`.
inline size_t row_offset(const Buffer& db, uint32_t page, uint8_t r) {
  return page_at(page) + (get16(db, page_at(page) + 0x0E + 2u * r) & 0x1FFF);
}

// File offset of slot entry `r` of data page `page`.
inline size_t slot_offset(uint32_t page, uint8_t r) {
  return page_at(page) + 0x0E + 2u * r;
}

// Applies `edit` to the unmasked header, then masks it again.
template <class Edit>
void edit_header(Buffer& db, jet::Version v, Edit edit) {
  jet::toggle_header_mask(db, v);
  edit(db);
  jet::toggle_header_mask(db, v);
}

}  // namespace crafted
