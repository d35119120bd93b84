// Deleting rows in place so that Access and every other reader still see a
// consistent file: the row's slot, every index entry, its long values and
// overflow target, the row count, and the rows that enforced relationships
// tie to it.
#pragma once

#include <vector>

#include "jet/rows/table_scan.h"
#include "jet/schema/relationships.h"
#include "jet/schema/table_def.h"
#include "jet/write/index_page_cache.h"
#include "jet/write/long_value_refs.h"
#include "jet/write/page_edits.h"

namespace jet {

class TableStore;

struct DeletePlan {
  struct Target {
    const TableDef* table;
    RowId row;
    uint8_t depth = 0;  // cascade steps from the row asked for (0)
  };
  std::vector<Target> rows;  // cascaded rows first, the row asked for last
};

// Works out every row that deleting `row` of `table` removes (cascades
// included) and checks that enforced relationships allow it. Throws
// (changing nothing) when a relationship forbids the deletion or a structure
// on the way fails validation.
DeletePlan plan_delete(const TableStore& store, const std::vector<Relationship>& relationships,
                       const TableDef& table, RowId row);

// Throws NotFound, as plan_delete would, when an enforced relationship that
// a deletion from `table` may follow (to the tables that refer to it, and
// on through theirs) names a table the file does not have. Checked before
// anything else is written for the deletion (a repair included): a deletion
// refused for it must leave the file as it was.
void check_cascade_tables(const TableStore& store, const std::vector<Relationship>& relationships,
                          const TableDef& table);

// Edits, in memory, every page that deleting the planned rows changes.
// Nothing is written; every structure touched has been validated. The
// uses counted in `long_values` follow the planned rows' values; when this
// throws, they must be cleared.
void build_delete_edits(const TableStore& store, const DeletePlan& plan, PageEdits& edits,
                        IndexPageCache& cache, LongValueRefs& long_values);

}  // namespace jet
