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
  // Scans `table` once, decoding only `columns`; nullopt when they are not
  // worth keeping (a long-value column, too many distinct values, rows past
  // what a code can name).
  static std::optional<FilterMemo> build(const Pager& pager, const TableDef& table,
                                         std::vector<size_t> columns);

  const std::vector<size_t>& columns() const { return columns_; }
  // The codes of row `id`'s columns, in the order of columns(); nullptr
  // for a row the pass did not see or that was forgotten since.
  const uint32_t* find(RowId id) const;
  const Value& value(size_t k, uint32_t code) const { return values_[k][code]; }
  // The row is no longer known: the next test of it reads the file.
  void forget(RowId id);
  size_t memory_bytes() const;

 private:
  static constexpr uint32_t kGone = UINT32_MAX;
  std::vector<size_t> columns_;
  std::vector<uint32_t> ids_;               // page << 8 | row, ascending
  std::vector<uint32_t> codes_;             // columns_.size() per row, in the order of ids_
  std::vector<std::vector<Value>> values_;  // per column, its distinct values
};

}  // namespace jet::query
