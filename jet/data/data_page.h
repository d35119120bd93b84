// A data page (type 0x01): its header and row offset table. Row bounds are
// checked on access: slot i ends where slot i-1 starts, slot 0 at the page end.
#pragma once

#include <cstdint>

#include "jet/storage/bytes.h"
#include "jet/storage/pager.h"

namespace jet {

// Owner field of long-value pages: the ASCII bytes "LVAL".
inline constexpr uint32_t kLvalOwner = 0x4C41564C;

struct Slot {
  uint16_t start = 0;
  uint16_t end = 0;
  uint16_t flags = 0;  // kSlotOverflow, kSlotDeleted
  bool deleted_or_target() const { return flags & kSlotDeleted; }
  bool overflow() const { return (flags & kSlotOverflow) && !(flags & kSlotDeleted); }
};

class DataPage {
 public:
  // Validates the page type and the row count against the page size.
  DataPage(const Pager& pager, uint32_t number, PageRef page);

  uint32_t number() const { return number_; }
  uint32_t owner() const { return u32(bytes(), 4); }
  uint16_t row_count() const { return row_count_; }
  uint16_t free_space() const { return u16(bytes(), pager_->format().data_free); }
  Bytes bytes() const { return Bytes(*page_); }
  const PageRef& page() const { return page_; }

  // REQUIRES: r < row_count(). Throws Corrupt when the slot's bounds are bad.
  Slot slot(uint16_t r) const;
  Bytes row(const Slot& s) const { return bytes().subspan(s.start, s.end - s.start); }

 private:
  const Pager* pager_;
  uint32_t number_;
  PageRef page_;
  uint16_t row_count_;
};

// Reads the bytes of the row a row pointer names, on any data page. Used for
// usage maps and long values, whose pages have their own owners.
struct RowRef {
  PageRef page;
  Bytes bytes;
  uint16_t flags;
};
RowRef read_row(const Pager& pager, RowPointer where, const char* what);

}  // namespace jet
