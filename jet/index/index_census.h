// Counting a table's live rows and the entries of each of its indexes, to
// tell cheaply whether a deletion of ours cut off by a crash left the table
// as it should not be: a deletion writes in the write order
// (jet/write/row_delete.cpp, rule 2: index pages first), so a cut-off one
// leaves an index with fewer entries than the table has live
// rows, or a row count above them, and a page written in part leaves
// entries out of order or pointing at the wrong rows. A table whose counts
// agree is taken as whole; one whose counts do not is for the checker to
// look at. Keys are not compared with their rows: no deletion changes a row.
#pragma once

#include <string>

#include "jet/schema/table_def.h"
#include "jet/storage/pager.h"

namespace jet {

struct IndexCensus {
  // Every index walks from its root to its last leaf with one entry for
  // each live row it should list (an ignore-nulls index: those whose key
  // columns are not all null), no other, each entry above the one before
  // it, and no node entry below the last entry of its child: a lookup may
  // trust them.
  bool indexes_agree = true;
  // The table definition's row count differs from the live rows (what a
  // deletion cut off before its count leaves, or a count Access left stale).
  bool count_off = false;
  // ... above the live rows, as a cut-off deletion leaves it (a count below
  // them no deletion leaves: Access lets it fall behind rows it adds).
  bool count_high = false;
  // The indexes agree and the count is not off: the table is as it should be.
  bool agrees = true;
  std::string why;  // the first disagreement, for people
};

// Reads every data page of `table` and every leaf of its indexes. Never
// throws for faults of the file: a page that cannot be read is a
// disagreement.
IndexCensus take_index_census(const Pager& pager, const TableDef& table);

}  // namespace jet
