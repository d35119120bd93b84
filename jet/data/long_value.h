// Long values (Memo, OLE): inline in the row, one row on an LVAL page, or a
// chain of LVAL rows.
#pragma once

#include <string>

#include "jet/storage/bytes.h"
#include "jet/storage/pager.h"

namespace jet {

enum class LongValueKind : uint8_t { Inline = 0x80, SingleRow = 0x40, Chain = 0x00 };

struct LongValueRef {
  uint32_t length = 0;
  LongValueKind kind = LongValueKind::Inline;
  RowPointer first;
};

// Decodes the 12-byte reference at the start of `field`. `page` is where the
// row lives, for messages.
LongValueRef decode_long_value_ref(const Pager& pager, Bytes field, uint32_t page);

// The raw bytes of the value.
std::string read_long_value(const Pager& pager, Bytes field, uint32_t page);

// Every LVAL row the value occupies, first to last (empty when inline).
std::vector<RowPointer> long_value_rows(const Pager& pager, Bytes field, uint32_t page);

// The LVAL rows of the value that are still live, first to last, as far as
// the chain can be followed: it stops at a row already deleted, a pointer
// off the file or off a long-value page, or a row too short to go on. What
// an interrupted deletion of the value left of it; a reference that cannot
// be decoded gives nothing. Never throws for a fault of the file.
std::vector<RowPointer> live_long_value_rows(const Pager& pager, Bytes field, uint32_t page);

}  // namespace jet
