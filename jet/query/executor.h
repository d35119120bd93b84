// Runs a Plan: scans or looks up each source, hash-joins them, filters,
// orders and removes duplicates. A selection over one base table yields
// RowIds; anything else yields the computed values.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "jet/data/collation.h"
#include "jet/query/filter_memo.h"
#include "jet/query/params.h"
#include "jet/query/plan.h"
#include "jet/query/row_store.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/storage/pager.h"

namespace jet::query {

struct Evaluated {
  std::shared_ptr<const Plan> plan;
  std::shared_ptr<const TableDef> table;  // the base table of an updatable result
  std::vector<RowId> ids;                 // updatable: the rows, in order
  RowStore rows;                          // read-only: the output values
  std::vector<Value> params;              // the parameter values it ran with
  bool updatable() const { return table != nullptr; }
  size_t size() const { return updatable() ? ids.size() : rows.size(); }
};

// What the executor asks of the engine.
class ExecEnv {
 public:
  ExecEnv();
  virtual ~ExecEnv() = default;
  virtual const Pager& pager() const = 0;
  // The rows of `table` that may satisfy column = value for every pair (the
  // values already brought to the columns' kinds and not NULL), in storage
  // order; nullopt when only a scan can tell.
  virtual std::optional<std::vector<RowId>> candidates(
      const TableDef& table, const std::vector<std::pair<size_t, Value>>& equal) = 0;
  // A base table is about to be read whole.
  virtual void note_scan() {}
  // What is kept of `columns` of the rows of `table`, to test a lookup's
  // candidates without reading them; nullptr when nothing is (a row the
  // memo does not know is read from the file).
  virtual const FilterMemo* filter_memo(const TableDef& /*table*/, std::span<const size_t> /*columns*/) {
    return nullptr;
  }
  // A candidate was tested from the memo.
  virtual void note_memo_answer() {}

  // Buffers an evaluation reuses while it checks the candidates of a
  // lookup, kept here, in the environment that outlives every evaluation,
  // so that a lookup does not allocate them anew. One evaluation uses them
  // at a time.
  struct CandidateScratch {
    RowLayout layout;
    std::vector<uint8_t> decoded;  // per column: its value is in the row buffer
    std::vector<size_t> columns;   // the columns laid out of each candidate
  };
  CandidateScratch candidate_scratch;

  // What the evaluation under way holds: its rows, join and group tables,
  // sort keys and sub-selects' values, nested evaluations included. Past
  // `held_limit` (limits::kHeldBytes) the evaluation stops with an error
  // rather than exhausting the memory. Counted afresh for each evaluation
  // that starts when none is under way.
  void hold(size_t bytes);
  size_t held_bytes = 0;
  size_t held_limit;
  // And the rows it meets: those its scans and lookups read and the pairs
  // its joins try, nested evaluations included; past `rows_limit`
  // (limits::kRowsMet) it stops with an error, so that a cross product of
  // large tables ends rather than running for hours.
  void meet_row() {
    if (++rows_met > rows_limit) too_many_rows();
  }
  uint64_t rows_met = 0;
  uint64_t rows_limit;
  int evaluations = 0;  // under way, nested ones included

 private:
  [[noreturn]] void too_many_rows() const;
};

// The values of the plan's parameters taken from `params`, converted to
// their declared types. Throws InvalidArgument for a missing value, or one
// that does not read as its declared type.
std::vector<Value> resolve_params(const Plan& plan, const Params& params);

// How texts compare in the file `pager` reads: by the database's sort
// order, in every statement (a column's own order, which Access lets differ
// from the database's, decides only its index's keys).
SortOrder database_order(const Pager& pager);

// Evaluates the plan. With `values`, even a single-table selection yields
// values (a saved query read as a source of another statement).
Evaluated execute(ExecEnv& env, std::shared_ptr<const Plan> plan, const Params& params, bool values = false);

// Decodes the `wanted` columns of live row `id` of `table` into `out`
// (resized to the table's columns). False when the slot holds no live row
// of the table any more (deleted by us or by someone else).
bool read_live_row(const Pager& pager, const TableDef& table, RowId id, const std::vector<bool>& wanted,
                   std::vector<Value>& out);

// Copies the bytes of live row `id` of `table` into `bytes` and tells on
// which data page they lie, for decoding its columns one at a time later.
// False when the slot holds no live row of the table any more.
bool copy_live_row(const Pager& pager, const TableDef& table, RowId id, std::vector<uint8_t>& bytes,
                   uint32_t& page);

}  // namespace jet::query
