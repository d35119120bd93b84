// Small in-memory databases made of a header page and hand-built index
// pages, so that index tests can damage any byte of a tree without fixtures.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "jet/index/index_page.h"
#include "jet/storage/file.h"
#include "jet/storage/header.h"
#include "jet/storage/pager.h"

namespace crafted_index {

// The table that owns every crafted index page.
inline constexpr uint32_t kOwner = 2;

// A database of `pages` zeroed pages whose page 0 is a valid header of the
// given version (code page 1252, General sort order).
inline std::vector<uint8_t> empty_db(jet::Version v, uint32_t pages) {
  const jet::Format& f = v == jet::Version::Jet3 ? jet::kJet3 : jet::kJet4;
  std::vector<uint8_t> db(static_cast<size_t>(f.page_size) * pages, 0);
  std::memcpy(db.data() + 4, "Standard Jet DB", 16);
  db[0x14] = v == jet::Version::Jet3 ? 0 : 1;
  auto put16 = [&](size_t at, uint16_t x) {
    db[at] = static_cast<uint8_t>(x);
    db[at + 1] = static_cast<uint8_t>(x >> 8);
  };
  put16(0x3C, 1252);
  put16(v == jet::Version::Jet3 ? 0x3A : 0x6E, 1033);
  toggle_header_mask(std::span<uint8_t>(db.data(), f.page_size), v);
  return db;
}

inline std::span<uint8_t> page(std::vector<uint8_t>& db, const jet::Format& f, uint32_t n) {
  return std::span<uint8_t>(db.data() + static_cast<size_t>(n) * f.page_size, f.page_size);
}

// A leaf or node entry with a 5-byte Long key (flag 7F + big-endian value
// with the sign bit flipped) pointing at data row (page, row).
inline jet::IndexEntry long_entry(int32_t key, uint32_t page, uint8_t row, uint32_t child = 0) {
  jet::IndexEntry e;
  const uint32_t k = static_cast<uint32_t>(key) ^ 0x80000000u;
  e.key = {0x7F, static_cast<uint8_t>(k >> 24), static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 8),
           static_cast<uint8_t>(k)};
  e.row = jet::RowId{page, row};
  e.child = child;
  return e;
}

// Writes an index page owned by kOwner.
inline void put_page(std::vector<uint8_t>& db, const jet::Format& f, uint32_t n, uint8_t type,
                     const std::vector<jet::IndexEntry>& entries, uint32_t prev = 0, uint32_t next = 0,
                     uint32_t tail = 0) {
  jet::IndexPageHeader h;
  h.type = type;
  h.owner = kOwner;
  h.prev = prev;
  h.next = next;
  h.tail = tail;
  h.level = type == jet::kPageIndexNode ? 1 : 0;
  write_index_page(f, page(db, f, n), h, entries,
                   jet::choose_prefix(f, entries, type == jet::kPageIndexNode));
}

inline std::unique_ptr<jet::Pager> open(const std::vector<uint8_t>& db) {
  return std::make_unique<jet::Pager>(jet::memory_file("crafted.mdb", db));
}

}  // namespace crafted_index
