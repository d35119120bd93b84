// A saved select query as the rows Access stores for it in MSysQueries: one
// row per clause, keyed by the query's object id, the clause's attribute
// code and a 4-byte big-endian counter per attribute.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/builder/design.h"
#include "jet/data/value.h"
#include "jet/storage/format.h"

namespace jet {

// The rows, in the order Access writes them (start and end markers first);
// each holds the MSysQueries columns of version `v` in table order.
// Throws InvalidArgument for a query without sources or output columns.
std::vector<std::vector<Value>> query_rows(Version v, int32_t object_id, const QueryDesign& q);

}  // namespace jet
