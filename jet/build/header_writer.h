// Page 0 of a new database: signature, version, code page 1252, the General
// sort order, the creation date, no password, the key of an encoded database
// (0: plain), and the per-user state bytes of a database nobody has open;
// masked as Jet stores it.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/storage/format.h"

namespace jet {

std::vector<uint8_t> make_header_page(const Format& f, double creation_date, uint32_t db_key = 0,
                                      uint16_t sort_order = 1033);

}  // namespace jet
