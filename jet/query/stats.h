// Counters of how the query engine answered, so that tests and benchmarks
// can tell lookups from scans.
#pragma once

#include <cstdint>

namespace jet::query {

struct QueryStats {
  uint64_t table_scans = 0;    // full scans of a base table (a hash build counts as one)
  uint64_t index_lookups = 0;  // selections answered through a file index
  uint64_t hash_lookups = 0;   // selections answered through a lookup hash
  uint64_t hashes_built = 0;
};

}  // namespace jet::query
