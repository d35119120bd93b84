// Builds the bytes of a row from its fields, for both row layouts (Jet 3 with
// one-byte offsets and a jump table, Jet 4 with two-byte offsets). The
// inverse of RowDecoder::layout.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "jet/schema/table_def.h"
#include "jet/storage/format.h"

namespace jet {

// One column's share of a row. Fixed columns carry exactly their length in
// bytes; variable ones any length (0 = empty, not NULL). A Boolean carries no
// bytes: `present` is its value.
struct FieldBytes {
  bool present = false;  // false: NULL
  std::string bytes;
};

class RowEncoder {
 public:
  RowEncoder(const Format& format, const TableDef& table);

  // Largest row a data page can hold.
  size_t max_row_size() const;

  // Length of the row the fields would give. `fields` runs parallel to
  // TableDef::columns.
  size_t size(std::span<const FieldBytes> fields) const;

  // Builds the row into `out`. Throws InvalidArgument when a fixed field has
  // the wrong size or the row cannot be laid out (too long).
  void encode(std::span<const FieldBytes> fields, std::string& out) const;

 private:
  size_t var_data_size(std::span<const FieldBytes> fields) const;

  const Format* format_;
  const TableDef* table_;
  bool jet3_;
  size_t fixed_size_ = 0;        // bytes of the fixed area
  std::vector<size_t> by_slot_;  // column position of each variable slot, or SIZE_MAX
};

}  // namespace jet
