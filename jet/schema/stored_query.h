// Saved queries as the file stores them: the rows of MSysQueries (one row
// per clause) of each query object of the catalog. The query layer turns
// them back into SQL (jet/query/saved_query.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

// One MSysQueries row, as read.
struct QueryRow {
  int attribute = 0;
  std::string order;  // 4 bytes, big-endian counter
  std::string name1, name2, expression;
  bool has_name1 = false, has_name2 = false, has_expression = false;
  int flag = 0;
  int64_t extra = 0;  // LvExtra (Jet 4 only): text size of a parameter
};

// A query object of the catalog (type 5) and its rows, in storage order.
struct StoredQuery {
  std::string name;
  int32_t id = 0;
  std::vector<QueryRow> rows;
};

}  // namespace jet
