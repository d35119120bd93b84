// Writing usage maps: a set of pages as an inline bitmap row (type 0) when
// they fit its window, else as a reference map (type 1) whose bitmap pages
// (type 0x05) are allocated for it.
#pragma once

#include <cstdint>
#include <span>

#include "jet/builder/page_file.h"
#include "jet/storage/format.h"

namespace jet {

// Length of every usage-map row the builder writes: 5 + 128 (Jet 3) /
// 5 + 64 (Jet 4) bytes, as Access sizes them.
size_t usage_map_row_length(const Format& f);

// Fills `row` with the map of `pages` (ascending, no repeats). Bitmap pages of
// a reference map are allocated from `file` and written at once. Throws
// InvalidArgument when the pages lie beyond what the row can reach.
void write_usage_map(const Format& f, PageFile& file, std::span<const uint32_t> pages,
                     std::span<uint8_t> row);

// Fills `row` with the database-wide map of page 1 for a file of
// `page_count` pages and no free page. Access marks the pages past the end
// of the file as free; an inline map does so as far as its window reaches,
// a file too large for the window gets a reference map without bitmap pages
// (nothing free), as Access writes large files.
void write_global_map(uint32_t page_count, std::span<uint8_t> row);

}  // namespace jet
