// Reads the relationships between tables from MSysRelationships.
#pragma once

#include <vector>

#include "jet/schema/relationships.h"

namespace jet {

class TableStore;

// Every relationship of the database, column pairs in order. A database
// without MSysRelationships has none.
std::vector<Relationship> read_relationships(const TableStore& store);

}  // namespace jet
