// What a new database holds, as the builder is given it: tables with their
// columns and indexes, relationships between tables, and saved select
// queries. Plain descriptions; the builder checks them (builder.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/data/value.h"

namespace jet {

struct ColumnDesign {
  std::string name;
  ColumnType type = ColumnType::Long;
  // Text: characters, 1..255 (0 = 255). Binary: bytes (0 = 255).
  uint16_t length = 0;
  bool autonumber = false;  // Long only: numbered 1, 2, ... when the row gives NULL
  bool compressed = true;   // Jet 4 Text/Memo: Unicode compression allowed
};

struct IndexColumnDesign {
  std::string column;
  bool ascending = true;
};

struct IndexDesign {
  std::string name;
  std::vector<IndexColumnDesign> columns;
  bool primary_key = false;  // also unique and required
  bool unique = false;
  bool ignore_nulls = false;
  bool required = false;
};

struct TableDesign {
  std::string name;
  std::vector<ColumnDesign> columns;
  std::vector<IndexDesign> indexes;
  uint32_t catalog_flags = 0;  // the table's Flags in the catalog (never a system table's bits)
};

// A relationship between a table holding a foreign key (the "many" side)
// and the table it refers to, whose referenced columns carry a unique index.
struct RelationshipDesign {
  std::string name;  // empty: referenced table + table, as Access names them
  std::string table;
  std::vector<std::string> columns;
  std::string referenced_table;
  std::vector<std::string> referenced_columns;
  bool enforce_integrity = true;
  bool cascade_updates = false;
  bool cascade_deletes = false;
};

enum class JoinType : int16_t { Inner = 1, Left = 2, Right = 3 };

// A saved select query, stored clause by clause as Access stores it.
struct QueryDesign {
  struct Source {
    std::string table;  // a table or query
    std::string alias;  // empty: none
  };
  struct Output {
    std::string expression;  // as Access writes it, e.g. "clientes.CLICOD"
    std::string alias;       // empty: none
  };
  struct Join {
    JoinType type = JoinType::Inner;
    std::string left, right;  // table names or aliases
    std::string condition;    // e.g. "clientes.CLICOD = trabajos.codcli"
  };
  struct Order {
    std::string expression;
    bool descending = false;
  };
  std::string name;
  std::vector<Source> sources;
  std::vector<Output> columns;
  std::vector<Join> joins;
  std::string where;  // empty: none, else e.g. "(((trabajos.planing)=0))"
  std::vector<Order> order_by;
  bool distinct = false;
  bool distinct_row = false;  // DISTINCTROW, as the query designer writes by default
  std::vector<std::string> group_by;
  // A crosstab, when `transform` is not empty: TRANSFORM transform SELECT
  // columns (its row headings) ... GROUP BY group_by PIVOT pivot, where
  // pivot may end in its IN (...) list.
  std::string transform, pivot;
};

}  // namespace jet
