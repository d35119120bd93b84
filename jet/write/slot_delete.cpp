#include "jet/write/slot_delete.h"

#include <cstring>
#include <vector>

#include "jet/error.h"

namespace jet {
namespace {

uint16_t get16(std::span<uint8_t> p, size_t off) { return static_cast<uint16_t>(p[off] | (p[off + 1] << 8)); }
void put16(std::span<uint8_t> p, size_t off, uint16_t v) {
  p[off] = static_cast<uint8_t>(v & 0xFF);
  p[off + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void delete_slot(const Format& f, std::span<uint8_t> page, uint16_t r) {
  const uint16_t n = get16(page, f.data_row_count);
  const size_t table = f.data_row_table;
  const size_t table_end = table + 2u * n;
  if (r >= n || table_end > page.size()) throw Error(ErrorCode::InvalidArgument, "", "no such row slot");
  std::vector<uint16_t> start(n);
  for (uint16_t i = 0; i < n; ++i) start[i] = get16(page, table + 2u * i) & kSlotOffsetMask;
  // Rows must be packed from the page end downwards in slot order; otherwise
  // sliding bytes could overwrite another row, so refuse.
  uint16_t prev_end = static_cast<uint16_t>(page.size());
  for (uint16_t i = 0; i < n; ++i) {
    if (start[i] > prev_end || start[i] < table_end)
      throw Error(ErrorCode::InvalidArgument, "", "row slots are not packed in order");
    prev_end = start[i];
  }
  const uint16_t end_r = r == 0 ? static_cast<uint16_t>(page.size()) : start[r - 1];
  const uint16_t len = static_cast<uint16_t>(end_r - start[r]);
  if (len > 0) {
    const uint16_t lo = start[n - 1];
    // Rows r+1..n-1 occupy [lo, start[r]); move them up by len.
    std::memmove(page.data() + lo + len, page.data() + lo, start[r] - lo);
    std::memset(page.data() + lo, 0, len);
    for (uint16_t j = static_cast<uint16_t>(r + 1); j < n; ++j) {
      const uint16_t raw = get16(page, table + 2u * j);
      put16(page, table + 2u * j,
            static_cast<uint16_t>((raw & ~kSlotOffsetMask) | ((raw & kSlotOffsetMask) + len)));
    }
    put16(page, f.data_free, static_cast<uint16_t>(get16(page, f.data_free) + len));
  }
  put16(page, table + 2u * r, static_cast<uint16_t>(kSlotDeleted | kSlotOverflow | end_r));
}

}  // namespace jet
