// A full scan of a table's rows in storage order: the owned-pages map gives
// the candidate pages, each checked for type and owner; deleted rows and
// overflow targets are skipped, overflow headers followed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "jet/data/data_page.h"
#include "jet/rows/row_id.h"
#include "jet/schema/table_def.h"

namespace jet {

// Where a live row's data lies: the header slot, and the slot that actually
// holds the bytes (the same unless the row overflowed).
struct RowLocation {
  RowId id;
  std::vector<RowPointer> overflow;  // targets followed, in order
  PageRef page;                      // page holding the bytes
  uint32_t data_page = 0;
  Bytes bytes;
};

class TableScan {
 public:
  TableScan(const Pager& pager, const TableDef& table);

  // Advances to the next live row; false at the end.
  bool next();
  const RowLocation& current() const { return cur_; }

 private:
  const Pager* pager_;
  const TableDef* table_;
  std::vector<uint32_t> pages_;
  size_t page_pos_ = 0;
  std::optional<DataPage> page_;  // the page being read
  uint16_t rows_ = 0;
  uint16_t slot_ = 0;
  RowLocation cur_;
};

// Locates the live row with header slot `id` of `table`: follows overflow
// pointers and validates ownership. Throws Corrupt when the slot is not a
// live row of the table.
RowLocation locate_row(const Pager& pager, const TableDef& table, RowId id);

}  // namespace jet
