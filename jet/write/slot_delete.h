// Marking a row slot deleted on a data page the way Access does: flags
// 0xC000, the row's bytes reclaimed by sliding the rows below it up, the
// free space grown by what was freed. Row numbers never change.
#pragma once

#include <cstdint>
#include <span>

#include "jet/storage/format.h"

namespace jet {

// Deletes slot `r` of the data page `page` (a whole page). Throws
// InvalidArgument when the page's slots are not laid out as Access lays
// them (then nothing is changed); the caller validated the page before.
void delete_slot(const Format& f, std::span<uint8_t> page, uint16_t r);

}  // namespace jet
