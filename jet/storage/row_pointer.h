// A row pointer as stored in tdefs, usage maps and long values: row in byte 0,
// page in bytes 1..3 (its readers and writers are in bytes.h). Its own
// header, so that a table definition can hold one without the byte readers.
#pragma once

#include <cstdint>

namespace jet {

struct RowPointer {
  uint32_t page = 0;
  uint8_t row = 0;
  bool operator==(const RowPointer&) const = default;
};

}  // namespace jet
