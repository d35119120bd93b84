#include "jet/builder/usage_map_writer.h"

#include <algorithm>
#include <vector>

#include "jet/error.h"
#include "jet/storage/bytes.h"

namespace jet {

size_t usage_map_row_length(const Format& f) {
  return f.version == Version::Jet3 ? 5 + 128 : 5 + 64;
}

void write_usage_map(const Format& f, PageFile& file, std::span<const uint32_t> pages,
                     std::span<uint8_t> row) {
  std::fill(row.begin(), row.end(), 0);
  const uint64_t window = (row.size() - 5) * 8;
  const uint32_t first = pages.empty() ? 0 : pages.front() / 8 * 8;
  if (pages.empty() || pages.back() - first < window) {
    row[0] = 0x00;
    put_u32(row, 1, first);
    for (uint32_t p : pages) {
      const uint32_t bit = p - first;
      row[5 + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    return;
  }
  // Reference map: entry j names the bitmap page for pages j*N .. (j+1)*N-1.
  row[0] = 0x01;
  const uint32_t per_page = (f.page_size - 4) * 8;
  const size_t slots = (row.size() - 1) / 4;
  if (pages.back() / per_page >= slots)
    throw Error(ErrorCode::InvalidArgument, file.name(), "the database is too large for its usage maps");
  std::vector<uint8_t> bitmap(f.page_size);
  size_t i = 0;
  while (i < pages.size()) {
    const uint32_t j = pages[i] / per_page;
    std::fill(bitmap.begin(), bitmap.end(), 0);
    bitmap[0] = kPageUsageMap;
    bitmap[1] = 0x01;
    for (; i < pages.size() && pages[i] / per_page == j; ++i) {
      const uint32_t bit = pages[i] - j * per_page;
      bitmap[4 + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    const uint32_t at = file.allocate();
    file.write(at, bitmap);
    put_u32(row, 1 + 4 * j, at);
  }
}

void write_global_map(uint32_t page_count, std::span<uint8_t> row) {
  std::fill(row.begin(), row.end(), 0);
  const uint64_t window = (row.size() - 5) * 8;
  if (page_count > window) {
    row[0] = 0x01;  // reference map, no bitmap page: no free page anywhere
    return;
  }
  row[0] = 0x00;
  for (uint64_t p = page_count; p < window; ++p) row[5 + p / 8] |= static_cast<uint8_t>(1u << (p % 8));
}

}  // namespace jet
