// Turns the bytes of a row into values, for both row layouts (Jet 3 with its
// one-byte offsets and jump table, Jet 4 with two-byte offsets).
#pragma once

#include <vector>

#include "jet/data/value.h"
#include "jet/schema/table_def.h"
#include "jet/storage/pager.h"

namespace jet {

// Where each column's bytes lie inside one row; no values decoded yet.
struct RowLayout {
  struct Field {
    bool present = false;  // false: NULL (or a Boolean's false)
    uint16_t start = 0;
    uint16_t length = 0;
  };
  std::vector<Field> fields;  // one per TableDef column, same order
};

class RowDecoder {
 public:
  RowDecoder(const Pager& pager, const TableDef& table);

  // Splits `row` (lying on data page `page`, for messages) into fields.
  void layout(Bytes row, uint32_t page, RowLayout& out) const;

  // Decodes column `i` (position in TableDef::columns) of a laid-out row.
  // Long values are fetched through the pager.
  Value value(Bytes row, const RowLayout& layout, size_t i, uint32_t page) const;

  // Decodes all columns; `wanted`, when given, limits decoding to the flagged
  // columns (the others are left NULL).
  void decode(Bytes row, uint32_t page, std::vector<Value>& out, const std::vector<bool>* wanted = nullptr) const;

  const TableDef& table() const { return *table_; }

 private:
  const Pager* pager_;
  const TableDef* table_;
  bool jet3_;
};

}  // namespace jet
