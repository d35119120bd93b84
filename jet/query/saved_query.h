// Saved queries: their rows in MSysQueries (one row per clause) turned back
// into the SQL text Access shows, for every kind of query.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/schema/catalog.h"
#include "jet/schema/stored_query.h"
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

// The stored rows of a query (jet/schema/stored_query.h), by the name the
// query layer has always used for them.
using ::jet::QueryRow;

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

// The SQL of each stored query, in the same order.
std::vector<SavedQuery> rebuild_queries(const std::vector<StoredQuery>& stored);

// Every saved query of the catalog (type 5 objects), sorted by
// name, read from the file (for tools; the query engine takes them from
// its table store). A database without saved queries has none.
std::vector<SavedQuery> read_saved_queries(const Pager& pager, const Catalog& catalog);

}  // namespace jet::query
