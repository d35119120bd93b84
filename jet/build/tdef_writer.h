// Writing a table definition: the tdef bytes of a TableDef (header, index
// statistics, columns, names, real and logical indexes, long-value maps)
// laid over one page or a chain of pages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/build/page_file.h"
#include "jet/schema/table_def.h"
#include "jet/storage/format.h"

namespace jet {

// The definition as one buffer (the first page's 8-byte header included,
// continuation headers not). `distinct_keys` has one count per real index;
// `sort_order` is the order marked on the columns (the database's: the
// order a column's keys were made in may be a stand-in for it).
std::vector<uint8_t> encode_table_def(const Format& f, const TableDef& t,
                                      std::span<const uint32_t> distinct_keys, uint16_t sort_order);

// Writes `tdef` at page `first`, continuing on pages allocated from `file`
// when it is longer than a page.
void write_table_def(const Format& f, PageFile& file, uint32_t first, std::vector<uint8_t> tdef);

}  // namespace jet
