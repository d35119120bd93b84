/*
 * Sets or clears one page's bit in a usage map, either inside the map row itself or on a bitmap
 * page the row points to; the change stays in PageEdits, and false means the map has no place for
 * that page and nothing was edited.
 */
#include "jet/write/usage_map_edit.h"

#include "jet/data/data_page.h"

namespace jet {

bool set_usage_bit(const Pager& pager, PageEdits& edits, RowPointer where, uint32_t page, bool value,
                   WritePhase phase) {
  DataPage dp(pager, where.page, pager.read(where.page));
  if (where.row >= dp.row_count()) pager.corrupt(where.page, "usage map row is missing");
  const Slot s = dp.slot(where.row);
  if (s.end - s.start < 1) pager.corrupt(where.page, "usage map row is empty");
  // The row's bounds come from the stored page but its bytes from the edited view, so bits flipped
  // earlier in the same change are kept.
  Bytes map = edits.view(where.page).subspan(s.start, s.end - s.start);
  auto flip = [&](Page& p, size_t byte_at, int bit) {
    if (value)
      p[byte_at] = static_cast<uint8_t>(p[byte_at] | (1u << bit));
    else
      p[byte_at] = static_cast<uint8_t>(p[byte_at] & ~(1u << bit));
  };
  if (map[0] == 0) {
    if (map.size() < 5) pager.corrupt(where.page, "inline usage map shorter than its header");
    const uint32_t first = u32(map, 1);
    if (page < first) return false;
    // With first = 100, page 117 gives k = 17: bit 1 of the third bitmap byte, at s.start + 7.
    const uint64_t k = page - first;
    if (k / 8 >= map.size() - 5) return false;
    Page& p = edits.edit(where.page, phase);
    flip(p, s.start + 5 + k / 8, static_cast<int>(k % 8));
    return true;
  }
  if (map[0] == 1) {
    // With 4096-byte pages a bitmap page covers 32736 pages, so page 40000 uses pointer 1 and k =
    // 7264: byte 912, bit 0.
    const uint64_t per_page = static_cast<uint64_t>(pager.page_size() - 4) * 8;
    const uint64_t j = page / per_page;
    if (1 + 4 * j + 4 > map.size()) return false;
    const uint32_t bm = u32(map, 1 + 4 * j);
    if (bm == 0) return false;
    if (edits.view(bm)[0] != kPageUsageMap) pager.corrupt(bm, "usage map bitmap page has the wrong type");
    const uint64_t k = page % per_page;
    Page& p = edits.edit(bm, phase);
    flip(p, 4 + k / 8, static_cast<int>(k % 8));
    return true;
  }
  pager.corrupt(where.page, "unknown usage map type");
}

}  // namespace jet
