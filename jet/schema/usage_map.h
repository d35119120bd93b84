// Usage maps: bitmaps of pages, stored as a row (inline, type 0) or as a list
// of bitmap pages (reference, type 1).
#pragma once

#include <cstdint>
#include <vector>

#include "jet/storage/bytes.h"
#include "jet/storage/pager.h"

namespace jet {

// What a set bit for a page past the end of the file means. The global map
// routinely covers such pages; a table's own map never lists one unless the
// file lost its tail, and skipping it would silently drop rows.
enum class PastEnd { Skip, Corrupt };

// Page numbers set in the map at `where`, ascending, limited to pages that
// exist in the file (or refused, with PastEnd::Corrupt).
std::vector<uint32_t> read_usage_map(const Pager& pager, RowPointer where, PastEnd past_end = PastEnd::Skip);

// Same, from the bytes of the map row itself. `page` names the page holding it.
std::vector<uint32_t> decode_usage_map(const Pager& pager, Bytes map, uint32_t page,
                                       PastEnd past_end = PastEnd::Skip);

}  // namespace jet
