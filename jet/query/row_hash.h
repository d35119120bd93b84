// A lookup hash over some columns of one table: for every row whose key
// columns all hold a value, a 64-bit hash of the key and the row's RowId,
// grouped by the hash's leading bits with a directory of where each group
// starts, so that a lookup touches two places in memory, not a binary
// search's twenty. Candidates are re-checked by the caller, so a collision
// or a row deleted since costs a read, never a wrong row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jet/data/value.h"
#include "jet/rows/table_scan.h"
#include "jet/schema/table_def.h"
#include "jet/storage/pager.h"

namespace jet::query {

// Hash of a key: the equality keys of its values (query/value_ops.h), so
// that values Jet finds equal hash alike (5 and 5.0, 'a' and 'A'). The keys
// are put together in `buffer`, which a caller hashing many keys keeps.
uint64_t key_hash(std::span<const Value* const> values, std::string& buffer);

class RowHash {
 public:
  // Scans `table` once, decoding only `columns` (positions in its columns).
  static RowHash build(const Pager& pager, const TableDef& table, std::vector<size_t> columns);

  const std::vector<size_t>& columns() const { return columns_; }
  // The rows that may hold these key values, in storage order.
  std::vector<RowId> find(std::span<const Value* const> key) const;
  size_t size() const { return rows_.size(); }
  size_t memory_bytes() const { return start_.capacity() * 4 + low_.capacity() * 4 + rows_.capacity() * 4; }

 private:
  std::vector<size_t> columns_;
  int bits_ = 0;                 // groups: 2^bits_, by the hash's leading bits
  std::vector<uint32_t> start_;  // group g is [start_[g], start_[g + 1])
  std::vector<uint32_t> low_;    // the hash's low 32 bits, per row
  std::vector<uint32_t> rows_;   // page << 8 | row, in no set order within a group
  // Where find() puts a key together, kept from one lookup to the next (a
  // lookup per row of a join): scratch, not part of the hash's value.
  mutable std::string key_;
};

}  // namespace jet::query
