// What a record set needs from whoever deletes its rows: the facade hands
// each record set the database's write session through this.
#pragma once

#include <cstddef>

#include "jet/rows/table_scan.h"
#include "jet/schema/table_def.h"

namespace jet {

class RowDeleter {
 public:
  // Deletes the live row `row` of `table` and what relationships cascade to
  // it; returns how many rows went (see Database::delete_row).
  virtual size_t delete_row(const TableDef& table, RowId row) = 0;
  // A record set that deleted was refreshed or closed.
  virtual void deletions_done() = 0;

 protected:
  ~RowDeleter() = default;
};

}  // namespace jet
