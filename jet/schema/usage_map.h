// Usage maps: bitmaps of pages, stored as a row (inline, type 0) or as a list
// of bitmap pages (reference, type 1).
#pragma once

#include <cstdint>
#include <vector>

#include "jet/storage/bytes.h"
#include "jet/storage/pager.h"

namespace jet {

// Page numbers set in the map at `where`, ascending, limited to pages that
// exist in the file (maps routinely cover pages past its end).
std::vector<uint32_t> read_usage_map(const Pager& pager, RowPointer where);

// Same, from the bytes of the map row itself. `page` names the page holding it.
std::vector<uint32_t> decode_usage_map(const Pager& pager, Bytes map, uint32_t page);

}  // namespace jet
