// What a reselection's conditions read of every row of one table, kept from
// one sequential pass: for each live row, the values of a few columns, each
// as a small code into that column's distinct values. A lookup's candidates
// are then tested without reading their pages. The memo knows nothing of
// changes: its owner keeps it only while nobody else can write the file and
// forgets the rows its own deletions take away (query/engine.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/data/value.h"
#include "jet/rows/row_id.h"
#include "jet/schema/table_def.h"
#include "jet/storage/pager.h"

namespace jet::query {

class FilterMemo {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  // Scans `table` once, decoding only `columns`; nullopt when they are not
  // worth keeping (a long-value column, too many distinct values) or the
  // table's pages are not met once each, in one run of rows apiece.
  static std::optional<FilterMemo> build(const Pager& pager, const TableDef& table,
                                         std::vector<size_t> columns);

  const std::vector<size_t>& columns() const { return columns_; }
  // Where row `id` is kept; kNone for a row the pass did not see or that
  // was forgotten since.
  size_t find(RowId id) const;
  // The value of columns()[k] in the row kept at `slot`.
  const Value& value(size_t k, size_t slot) const;
  // The row is no longer known: the next test of it reads the file.
  void forget(RowId id);
  size_t memory_bytes() const;

 private:
  // One column's codes, one a slot, each as wide as its distinct values
  // need (1, 2 or 4 bytes), widened as they grow.
  struct Codes {
    unsigned width = 1;
    std::vector<uint8_t> bytes;
    void push(uint32_t code);
    uint32_t at(size_t slot) const;
  };
  size_t slot_of(RowId id) const;

  std::vector<size_t> columns_;
  std::vector<uint32_t> first_;             // by page number: its first slot + 1; 0 for a page not kept
  std::vector<uint16_t> rows_;              // by page number: the slots kept for it
  std::vector<bool> known_;                 // by slot
  std::vector<Codes> codes_;                // per column
  std::vector<std::vector<Value>> values_;  // per column, its distinct values
};

}  // namespace jet::query
