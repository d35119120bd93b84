// For the tools and tests, which look past the facade at the file's
// structure: the pager of an open database and its rows as they lie in the
// file. Outside the program's include root: the program sees only
// jet/database.h and what it names.
#pragma once

#include <functional>

#include "jet/database.h"
#include "jet/rows/table_scan.h"
#include "jet/storage/file.h"
#include "jet/storage/pager.h"

namespace jet {

// The pages of the open file, as the table store reads them.
const Pager& pager_of(const Database& db);

// Calls `fn` for every live row of the table as it lies in the file, in
// storage order.
void scan_rows(const Database& db, const TableDef& table, const std::function<void(const RowLocation&)>& fn);

}  // namespace jet
