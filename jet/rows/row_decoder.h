// Turns the bytes of a row into values, for both row layouts (Jet 3 with its
// one-byte offsets and jump table, Jet 4 with two-byte offsets).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "jet/data/value.h"
#include "jet/schema/table_def.h"
#include "jet/storage/bytes.h"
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

  // The same for the listed columns (positions in TableDef::columns) only:
  // the other fields of `out` are left as they were. For passes over many
  // rows that look at a few columns of each.
  void layout_columns(Bytes row, uint32_t page, std::span<const size_t> columns, RowLayout& out) const;

  // Decodes column `i` (position in TableDef::columns) of a laid-out row.
  // Long values are fetched through the pager.
  Value value(Bytes row, const RowLayout& layout, size_t i, uint32_t page) const;

  // Decodes all columns; `wanted`, when given, limits decoding to the flagged
  // columns (the others are left NULL).
  void decode(Bytes row, uint32_t page, std::vector<Value>& out,
              const std::vector<bool>* wanted = nullptr) const;

  const TableDef& table() const { return *table_; }

 private:
  // Where the parts of a row lie: its column count, null mask and, with
  // variable columns, their offset table (checked to fit the row).
  struct Frame {
    size_t col_count = 0;
    size_t mask_at = 0;      // the null mask, at the row's end
    size_t var_count = 0;    // variable columns the row has offsets for
    size_t table_start = 0;  // where the offset table begins: no field lies past it
    size_t base = 0;         // Jet 3: where offset 0 lies (the others below it)
    size_t jumps = 0;        // Jet 3: jump bytes in use
  };
  [[gnu::always_inline]] Frame frame(Bytes row, uint32_t page) const;
  // Column `c` of a row: its field when it is NULL, a Boolean or fixed; with
  // `variable` set instead when its bytes are given by the offset table.
  RowLayout::Field fixed_or_null(Bytes row, uint32_t page, const Frame& f, const Column& c,
                                 bool& variable) const;
  [[noreturn, gnu::cold, gnu::noinline]] void fixed_outside(uint32_t page, const Column& c) const;
  // The text of column `c` stored as `bytes` (a text field, or a memo's
  // bytes once read): in the column's code page in Jet 3 (NotSupported for
  // one we cannot read), UCS-2 or its compressed form in Jet 4.
  std::string decode_text(Bytes bytes, const Column& c) const;

  const Pager* pager_;
  const TableDef* table_;
  bool jet3_;
  // Kept between rows so that a scan does not allocate for every one: the
  // variable offsets of the row being laid out, and decode()'s layout. A
  // decoder therefore serves one caller at a time.
  mutable std::vector<uint16_t> var_offsets_;
  mutable RowLayout decode_layout_;
};

}  // namespace jet
