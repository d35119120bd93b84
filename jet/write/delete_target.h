// Which tables a deletion may touch: the user's own tables, and only when
// the catalog and the table's definition agree on what the table is. The
// system tables (the catalog itself, saved queries, relationships,
// permissions) hold the structure of the database; deleting their rows
// would leave a file that Access no longer opens or that shows other data.
#pragma once

#include "jet/schema/catalog.h"
#include "jet/schema/table_def.h"
#include "jet/storage/pager.h"

namespace jet {

// Throws, without reading or writing anything, unless rows of `table` may
// be deleted: InvalidArgument for a system table (named MSys*, or flagged
// system in the catalog), Corrupt when the table's catalog entry does not
// check out (missing, not a local table, naming another definition page,
// or the definition page of a system table, which the definition itself
// also says).
void check_deletable(const Pager& pager, const Catalog& catalog, const TableDef& table);

}  // namespace jet
