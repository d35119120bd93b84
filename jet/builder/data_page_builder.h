// A data page (type 0x01) being filled in memory: rows are packed from the
// end of the page downwards, slot by slot, and the free-space field follows.
// Used for table rows, long-value rows and usage-map rows alike.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/storage/format.h"

namespace jet {

class DataPageBuilder {
 public:
  // Most rows a page can number (row numbers are one byte in pointers).
  static constexpr uint16_t kMaxRows = 255;

  DataPageBuilder(const Format& format, uint32_t number, uint32_t owner);

  uint32_t number() const { return number_; }
  uint16_t row_count() const { return rows_; }
  uint16_t free_space() const { return free_; }
  // True when a row of `length` bytes still fits (its bytes and its slot).
  bool fits(size_t length) const { return rows_ < kMaxRows && size_t{free_} >= length + 2; }

  // Adds a row and returns its row number. REQUIRES: fits(row.size()).
  uint8_t add(std::span<const uint8_t> row);
  // The bytes of row `r`, to fill in later (usage maps).
  std::span<uint8_t> row(uint8_t r);

  const std::vector<uint8_t>& bytes() const { return page_; }

 private:
  const Format* format_;
  uint32_t number_;
  std::vector<uint8_t> page_;
  uint16_t rows_ = 0;
  uint16_t free_;
  uint16_t low_;  // start of the lowest row
};

}  // namespace jet
