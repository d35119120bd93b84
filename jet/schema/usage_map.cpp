/*
 * Turns a usage map row into ascending page numbers. Its first byte picks the form: inline maps
 * carry a start page and bits in the row, reference maps list pages holding the bits. Both go
 * through one bit scan, which applies the past-end policy.
 */
#include "jet/schema/usage_map.h"

#include <string>

#include "jet/data/data_page.h"

namespace jet {
namespace {

void add_bits(const Pager& pager, uint32_t map_page, PastEnd past_end, Bytes bitmap, uint64_t first,
              std::vector<uint32_t>& out) {
  const uint32_t page_count = pager.page_count();
  for (size_t i = 0; i < bitmap.size(); ++i) {
    uint8_t byte = bitmap[i];
    if (byte == 0) continue;
    for (int k = 0; k < 8; ++k) {
      if (!(byte & (1u << k))) continue;
      // Lowest bit first: with first 100, bit 3 of byte 2 is page 119. The sum stays 64-bit until
      // checked, so it cannot wrap to a low page.
      uint64_t pg = first + 8 * i + static_cast<uint64_t>(k);
      if (pg < page_count) {
        out.push_back(static_cast<uint32_t>(pg));
      } else if (past_end == PastEnd::Corrupt) {
        pager.corrupt(map_page, "usage map lists page " + std::to_string(pg) + " past the end of the file (" +
                                    std::to_string(page_count) + " pages): the file is truncated or damaged");
      }
    }
  }
}

}  // namespace

std::vector<uint32_t> decode_usage_map(const Pager& pager, Bytes map, uint32_t page, PastEnd past_end) {
  std::vector<uint32_t> out;
  if (map.empty()) pager.corrupt(page, "empty usage map");
  if (map[0] == 0) {
    if (map.size() < 5) pager.corrupt(page, "inline usage map shorter than its header");
    add_bits(pager, page, past_end, map.subspan(5), u32(map, 1), out);
  } else if (map[0] == 1) {
    const uint32_t ps = pager.page_size();
    // With 4096-byte pages, 4092 * 8 = 32736 pages per entry.
    const uint64_t per_page = static_cast<uint64_t>(ps - 4) * 8;
    const size_t n = (map.size() - 1) / 4;
    for (size_t j = 0; j < n; ++j) {
      uint32_t bm = u32(map, 1 + 4 * j);
      // An empty slot still takes up its range, so later entries keep their positions.
      if (bm == 0) continue;
      // Later entries start higher still, so none can name an existing page.
      if (j * per_page >= pager.page_count()) break;
      PageRef p = pager.read(bm);
      if ((*p)[0] != kPageUsageMap)
        pager.corrupt(bm, "usage map bitmap page has type " + std::to_string((*p)[0]));
      add_bits(pager, bm, past_end, Bytes(*p).subspan(4), j * per_page, out);
    }
  } else {
    pager.corrupt(page, "unknown usage map type " + std::to_string(map[0]));
  }
  return out;
}

std::vector<uint32_t> read_usage_map(const Pager& pager, RowPointer where, PastEnd past_end) {
  RowRef r = read_row(pager, where, "usage map");
  return decode_usage_map(pager, r.bytes, where.page, past_end);
}

}  // namespace jet
