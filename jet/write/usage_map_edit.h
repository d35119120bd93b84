// Setting and clearing one page's bit in a usage map (inline or reference),
// through a change's page edits.
#pragma once

#include <cstdint>

#include "jet/storage/bytes.h"
#include "jet/write/page_edits.h"

namespace jet {

// Sets (value = true) or clears the bit of `page` in the map stored at
// `where`. Returns false, changing nothing, when the map does not cover the
// page (an inline map's window is elsewhere, or a reference map lacks the
// bitmap page): such a map simply goes on not listing it.
bool set_usage_bit(const Pager& pager, PageEdits& edits, RowPointer where, uint32_t page, bool value,
                   WritePhase phase);

// The global map of free pages: row 0 of page 1.
inline constexpr RowPointer kGlobalFreeMap{1, 0};

}  // namespace jet
