// Saved queries: their rows in MSysQueries (one row per clause) turned back
// into the SQL text Access shows, for every kind of query.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/schema/catalog.h"
#include "jet/storage/pager.h"

namespace jet::query {

// The query type of attribute 1's Flag.
enum class QueryKind : int {
  Select = 1,
  MakeTable = 2,
  Append = 3,
  Update = 4,
  Delete = 5,
  Crosstab = 6,
  DataDefinition = 7,
  PassThrough = 8,
  Union = 9,
  Unknown = 0,
};

// "select", "make-table", "append", "update", "delete", "crosstab",
// "data definition", "pass-through", "union", "unknown".
const char* kind_name(QueryKind k);

// One MSysQueries row, as read.
struct QueryRow {
  int attribute = 0;
  std::string order;  // 4 bytes, big-endian counter
  std::string name1, name2, expression;
  bool has_name1 = false, has_name2 = false, has_expression = false;
  int flag = 0;
  int64_t extra = 0;  // LvExtra (Jet 4 only): text size of a parameter
};

struct SavedQuery {
  std::string name;
  int32_t id = 0;
  QueryKind kind = QueryKind::Unknown;
  std::string sql;  // clauses on separate lines, a final ';'
  // Why the stored rows of a select, union or crosstab query cannot be
  // trusted to mean what Access meant (rows that contradict each other or
  // name what the query does not have); empty when they can. Such a query
  // is refused rather than run on a guess.
  std::string damaged;
};

// Rebuilds the SQL of one query from its rows (any order): the kind comes
// from attribute 1 (Select when missing).
SavedQuery rebuild_query(std::string name, std::vector<QueryRow> rows);

// Every saved query of the catalog (type 5 objects), sorted by name. A
// database without MSysQueries has none.
std::vector<SavedQuery> read_saved_queries(const Pager& pager, const Catalog& catalog);

}  // namespace jet::query
