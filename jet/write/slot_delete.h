// Marking a row slot deleted on a data page: flags 0xC000 in its slot entry
// and nothing else. The row's bytes stay where they are and still count as
// used space, so no byte of another row moves: a page write that lands only
// in part (a power cut between its sectors) cannot damage a row that is not
// being deleted. Access reclaims the bytes when it deletes; readers and
// Access accept both, and a compaction gets the space back.
#pragma once

#include <cstdint>
#include <span>

#include "jet/storage/format.h"

namespace jet {

// Deletes slot `r` of the data page `page` (a whole page) and returns its
// slot entry as it was. Throws InvalidArgument when there is no such slot
// or the page's rows are not packed as Access packs them (then nothing is
// changed); the caller validated the page before.
uint16_t delete_slot(const Format& f, std::span<uint8_t> page, uint16_t r);

}  // namespace jet
