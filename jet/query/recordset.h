// A record set: the rows of one record source, evaluated once when opened
// (or re-queried), walked with DAO-style moves and flags, with deletion of
// the current row when each row stands for one row of one base table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/data/value.h"
#include "jet/query/params.h"
#include "jet/rows/row_id.h"

namespace jet {

class RowDeleter;
struct TableDef;
namespace query {
class QueryEngine;
}

// One output column: its name as the source gives it (an alias, the column
// name, or "table.column" when `*` over a join meets the same name twice)
// and the type of its values.
struct Field {
  std::string name;
  ColumnType type = ColumnType::Text;
};

// How the rows are held, DAO's terms in brackets:
// - updatable (dynaset over one table): every row comes from one row of one
//   base table (a table, or a saved select query over one table, with any
//   WHERE and ORDER BY, without DISTINCT). The set keeps only each row's
//   RowId and reads a row's values when a field of it is first asked for
//   after a move, so values are current and memory is a few bytes a row;
// - read-only (snapshot): joins and DISTINCT. The set keeps the values it
//   computed, so a row still shows them after its base rows were deleted.
//
// Position and flags, as DAO has them:
// - an empty set has bof() and eof() both true, and no current row;
// - otherwise opening places it on the first row (both flags false);
// - move_next() from the last row goes past the end: eof() true, no current
//   row; move_previous() from the first row goes before the start: bof()
//   true. move_next() when eof() is already true, and move_previous() when
//   bof() is, throw NoCurrentRow, as DAO's "No current record" does;
// - move_first() and move_last() on an empty set throw NoCurrentRow;
//   otherwise they land on that row and clear both flags;
// - fields, row_id() and delete_current() need a current row (NoCurrentRow
//   otherwise).
// Moves never re-run the selection; requery() does.
class Recordset {
 public:
  // Evaluates `source` (see Database::open_recordset, which is how the rest
  // of the program opens one) through `engine`; deletions go through
  // `deleter`. Both must outlive the set.
  Recordset(query::QueryEngine& engine, RowDeleter& deleter, std::string_view source, const Params& params);
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  bool bof() const;
  bool eof() const;
  void move_first();
  void move_last();
  void move_next();
  void move_previous();

  // DAO's RecordCount: the number of rows visited so far (the highest
  // position reached, counting from 1), less the rows deleted through this
  // set. After move_last() it is the number of rows of the selection; right
  // after opening it is 1 (0 when empty).
  int32_t record_count() const;
  // The number of rows the selection yielded, known since it was evaluated.
  size_t size() const { return size_; }
  // Position of the current row, 0-based (meaningless at bof or eof).
  size_t position() const { return pos_; }

  const std::vector<Field>& fields() const;
  // The current row's value of the named field (case-insensitive; a
  // qualified "table.column" also finds a plain field). Throws NotFound for
  // a name the set does not have, NoCurrentRow without a current row or when
  // the row has been deleted. The reference stays valid until the next move,
  // deletion or requery.
  const Value& field(std::string_view name) const;
  const Value& field(size_t index) const;

  // True when every row stands for one base-table row (see above).
  bool updatable() const;
  // The base table of an updatable set, else nullptr.
  const TableDef* base_table() const;
  // The base row of the current row of an updatable set; nullopt when the
  // set is not updatable. Throws NoCurrentRow without a current row.
  std::optional<RowId> row_id() const;
  // True when the current row was deleted (through this set or, seen when
  // its values were read, by anybody else).
  bool current_deleted() const;

  // DAO's Delete: removes the base row of the current row from its table at
  // once (with what relationships cascade) and stays where it is; the row's
  // fields can no longer be read. A read-only set refuses with NotSupported,
  // naming why; NoCurrentRow when there is no current row or it is already
  // deleted; RowDeleted when another program deleted the row since the set
  // read it, after which the set has no current row (as after a deletion of
  // its own). Errors of the deletion itself (Locked, ReadOnly, a system
  // table, a relationship forbidding it, Corrupt) pass through and leave
  // the set as it was.
  void delete_current();

  // Re-runs the record source with the same parameters and lands on the
  // first row, as DAO's Requery and the data control's Refresh do. Rows
  // deleted meanwhile, by us or by others, are gone from the result.
  void requery();

  // The record source the set was opened with.
  const std::string& source() const;

  struct Impl;  // the evaluated selection; internal to jet/query

 private:
  void evaluate();
  void need_current() const;
  const std::string& file_name() const;

  query::QueryEngine* engine_;
  RowDeleter* deleter_;
  std::unique_ptr<Impl> impl_;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  size_t visited_ = 0;  // highest position reached + 1
  size_t deleted_ = 0;  // rows deleted through this set
};

}  // namespace jet
