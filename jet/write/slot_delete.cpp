#include "jet/write/slot_delete.h"

#include "jet/error.h"
#include "jet/storage/bytes.h"

namespace jet {

uint16_t delete_slot(const Format& f, std::span<uint8_t> page, uint16_t r) {
  const uint16_t n = u16(page, f.data_row_count);
  const size_t table = f.data_row_table;
  const size_t table_end = table + 2u * n;
  if (r >= n || table_end > page.size()) throw Error(ErrorCode::InvalidArgument, "", "no such row slot");
  // Rows must be packed from the page end downwards in slot order: a page
  // that is not is damaged, and no deletion builds on it.
  size_t prev_end = page.size();
  for (uint16_t i = 0; i < n; ++i) {
    const size_t start = u16(page, table + 2u * i) & kSlotOffsetMask;
    if (start > prev_end || start < table_end)
      throw Error(ErrorCode::InvalidArgument, "", "row slots are not packed in order");
    prev_end = start;
  }
  const size_t at = table + 2u * r;
  const uint16_t before = u16(page, at);
  // Two bytes, aligned: they lie within one disk sector, so the slot is
  // either deleted or not, never half-written.
  const uint16_t after = static_cast<uint16_t>(before | kSlotDeleted | kSlotOverflow);
  put_u16(page, at, after);
  return before;
}

}  // namespace jet
