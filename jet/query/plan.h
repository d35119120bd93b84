// A prepared SELECT: its sources (base tables, or saved queries evaluated on
// their own), the join tree with the equalities a hash join uses, the
// conditions pushed down to each source, the output columns, and what a
// single-table selection can look up instead of scanning.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/query/ast.h"
#include "jet/query/bound.h"
#include "jet/query/functions.h"
#include "jet/query/recordset.h"
#include "jet/query/saved_query.h"
#include "jet/schema/table_def.h"

namespace jet::query {

struct Plan;

// What the planner asks of the engine.
class Resolver {
 public:
  virtual ~Resolver() = default;
  // The table with that name, or nullptr when no table has it.
  virtual std::shared_ptr<const TableDef> find_table(std::string_view name) = 0;
  // The saved query with that name, or nullptr.
  virtual const SavedQuery* find_query(std::string_view name) = 0;
  // The columns a crosstab without an IN (...) list gives now: it is run,
  // with the parameters of the statement being planned, to learn them.
  // NotSupported when the resolver cannot run it.
  virtual std::vector<Field> crosstab_fields(const std::shared_ptr<const Plan>& crosstab);
};

// A parameter of the statement: a `?` (positional >= 0) or a name, with the
// type PARAMETERS declared for it.
struct ParamRef {
  std::string name;
  int positional = -1;
  std::optional<ColumnType> declared;
};

// One source of the FROM clause. Its columns occupy the slots
// [offset, offset + columns.size()) of the row being evaluated.
struct Leaf {
  std::string label;                      // alias, or the table or query name
  std::shared_ptr<const TableDef> table;  // a base table, or
  std::shared_ptr<const Plan> derived;    // a saved query evaluated first
  std::vector<Field> columns;
  size_t offset = 0;
  std::vector<bool> wanted;    // columns the evaluation reads
  std::vector<Bound> filters;  // conditions on this source alone
  // Per filter: the slots it reads, each once (decoded before it is tested,
  // without walking the filter's tree for every row).
  std::vector<std::vector<size_t>> filter_slots;
  bool nullable = false;  // on the inner side of an outer join
  double estimate = 0;    // expected rows, to pick the hash side
};

struct JoinNode {
  bool is_leaf = true;
  size_t leaf = 0;
  bool left_outer = false;  // RIGHT joins are planned as LEFT with the sides swapped
  std::unique_ptr<JoinNode> left, right;
  std::vector<Bound> left_keys, right_keys;  // ON equalities, one side each
  std::vector<Bound> residual;               // the rest of ON, on the joined row
  std::vector<size_t> leaves;                // leaves below
  std::vector<size_t> slots;                 // wanted slots of those leaves
  double estimate = 0;
};

struct Plan {
  std::vector<Leaf> leaves;
  std::unique_ptr<JoinNode> root;
  size_t width = 0;  // slots of a row
  std::vector<Field> fields;
  std::vector<Bound> outputs;
  std::vector<Bound> where;  // conditions left for the joined row
  std::vector<Bound> order;
  std::vector<bool> descending;
  bool distinct = false;
  // One base table, no DISTINCT: rows are kept as RowIds and Delete works.
  bool updatable = false;
  std::string read_only_reason;
  // Single table: filter conjuncts "column = value" whose value does not
  // depend on the row; the rows can be looked up instead of scanned.
  struct Equality {
    size_t column;  // position among the table's columns
    Bound value;
    size_t filter;  // the conjunct's position among the leaf's filters
  };
  std::vector<Equality> equalities;
  std::vector<size_t> filter_columns;  // single table: the columns its conditions read, each once
  std::vector<ParamRef> params;
  std::vector<bool> output_wanted;  // single table: columns the outputs read
  std::vector<bool> value_wanted;   // single table: what the evaluation and the outputs read

  // GROUP BY, or aggregates without it: the joined rows that pass `where`
  // are gathered by `group_keys`; outputs, `having` and `order` then read
  // the group's row: its keys, then its aggregates' values.
  bool grouped = false;
  std::vector<Bound> group_keys;  // over the joined row
  struct Agg {
    Aggregate kind = Aggregate::Count;
    bool star = false;  // Count(*)
    Bound arg;          // over the joined row
    ColumnType type = ColumnType::Long;
  };
  std::vector<Agg> aggregates;
  std::vector<Bound> having;  // over the group's row
  // TOP n [PERCENT]: the first rows in order, with those tied with the last.
  bool has_top = false;
  double top = 0;
  bool top_percent = false;
  // DISTINCTROW over a join: rows whose sources' rows (those the outputs
  // read) are the same rows are one; these are all those sources' slots.
  std::vector<size_t> distinct_row_slots;
  // Sub-selects: each evaluated once per execution, or, when it reads
  // columns of this statement (correlated), once for each set of their
  // values; sub_outer names those columns as the sub-select's parameters.
  std::vector<std::shared_ptr<const Plan>> subplans;
  std::vector<std::vector<std::string>> sub_outer;
  // A correlated sub-select whose only use of this statement's columns is
  // "inner column = outer column" in its WHERE is evaluated once for all
  // rows: `plan` is it without those equalities, giving after its own
  // columns the inner columns (or, grouped, grouping by them too); its rows
  // are then parted by those values. A set of values that no row has gives
  // no rows, or (`missing_is_one_group`: aggregates without GROUP BY) the
  // one row of aggregates over nothing, evaluated once.
  struct KeyedSub {
    std::shared_ptr<const Plan> plan;  // nullptr: evaluated for each set of values
    bool missing_is_one_group = false;
  };
  std::vector<KeyedSub> sub_keyed;  // per sub-select
  // UNION: the parts, each evaluated on its own; the union's `order` reads
  // the output row.
  std::vector<std::shared_ptr<const Plan>> union_parts;
  // Per part after the first: joined by UNION ALL. Parts join left to
  // right: a UNION removes the repeats of everything before it and itself.
  std::vector<bool> union_all;
  // TRANSFORM ... PIVOT: `crosstab_rows` gives the rows, grouped and in
  // order: their row headings, then their GROUP BY values; `crosstab_source`
  // gives the cells: the GROUP BY values, the pivot value, the cell's
  // value. Each heading is a column.
  std::shared_ptr<const Plan> crosstab_rows, crosstab_source;
  size_t crosstab_row_columns = 0;
  size_t crosstab_keys = 0;  // GROUP BY values
  std::vector<std::string> crosstab_headings;
  // No IN (...) list: the headings are the pivot's values in the data,
  // ascending ("<>" for NULL); each evaluation gives its own fields.
  bool crosstab_dynamic = false;
  // Single table: the outputs are its columns, each once and in order
  // (SELECT *), so a row read for them is already the record's values.
  bool outputs_are_row = false;
  // It reads a crosstab without an IN (...) list, whose columns were
  // learned by running it: planned again for every evaluation, since the
  // data (or the parameters) may give other columns next time.
  bool shaped_by_data = false;
};

// Plans a parsed statement. Throws NotFound for an unknown source,
// NotSupported for a saved query that is not a select, InvalidArgument for
// ambiguous names and type mismatches.
std::shared_ptr<const Plan> plan_select(const SelectStmt& stmt, Resolver& resolver);

}  // namespace jet::query
