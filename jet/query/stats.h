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
  uint64_t memos_built = 0;   // memos of the columns a reselection tests (a build counts as a scan)
  uint64_t memo_answers = 0;  // candidates tested from a memo, their rows not read
};

}  // namespace jet::query
