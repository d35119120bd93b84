// A row's identity: its header slot, which never moves while the row lives.
// Its own header, so that a record set can hand one out without the scan.
#pragma once

#include <compare>
#include <cstdint>

namespace jet {

struct RowId {
  uint32_t page = 0;
  uint16_t row = 0;
  bool operator==(const RowId&) const = default;
  auto operator<=>(const RowId&) const = default;
};

}  // namespace jet
