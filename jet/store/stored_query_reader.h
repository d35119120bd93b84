// Reads the saved queries of a catalog as the file stores them: each query
// object with its MSysQueries rows.
#pragma once

#include <vector>

#include "jet/schema/catalog.h"
#include "jet/schema/stored_query.h"
#include "jet/storage/pager.h"

namespace jet {

// Every saved query of the catalog (type 5 objects), sorted by name,
// with its rows (none when MSysQueries holds none for it). A database
// without saved queries needs no MSysQueries; one with saved queries but no
// MSysQueries, or an MSysQueries without the columns of its kind, is
// Corrupt.
std::vector<StoredQuery> read_stored_queries(const Pager& pager, const Catalog& catalog);

}  // namespace jet
