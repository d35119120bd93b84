// Marks a database as written in another sort order: the database's order
// in the header and that of every text and memo column of its user tables,
// their index keys left as they are. For this data (ASCII texts) they are
// the keys Access writes in Spanish Modern (3082), whose keys equal the
// General ones; for an order whose keys the engine does not know, a stand-in
// for a file Access wrote in it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace mkclientes {

// With `code_page`, a Jet 3 file's code page (the header's and the text
// columns') is marked too. Throws when a table's columns do not fit the
// first page of its definition, or the file cannot be written.
void mark_sort_order(const std::filesystem::path& file, uint16_t lcid, uint16_t code_page = 0);

}  // namespace mkclientes
