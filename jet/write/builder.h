// jet::Builder creates a new Access database from nothing, Jet 3 (Access 97)
// or Jet 4 (Access 2000/2003): the header, the system catalog and tables,
// then user tables with their rows and indexes, saved select queries and
// relationships. Rows stream to the file page by page; only index entries
// are kept until the end. The file appears under its name when finish()
// succeeds, and not at all when the build fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/data/value.h"
#include "jet/storage/format.h"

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
};

struct BuildOptions {
  Version version = Version::Jet4;
  // Creation date of the database and date of every catalog object, in days
  // since 1899-12-30; 0 takes the current time (UTC).
  double creation_date = 0;
  // Not 0: the database is encoded as Access's "Encrypt Database" leaves
  // it, every page after page 0 under a key made from this one (rc4.h).
  uint32_t encoding_key = 0;
};

class Builder {
 public:
  // Starts a build of `target` (replaced when the build finishes). Throws Io
  // when the temporary file beside it cannot be created.
  explicit Builder(std::filesystem::path target, BuildOptions options = {});
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  using TableId = size_t;

  // Defines a table. Throws InvalidArgument for a bad definition (names,
  // types, lengths, index columns) and NotSupported for an index on a column
  // whose keys the engine cannot write.
  TableId add_table(const TableDesign& spec);

  // Adds a row: one value per column of the spec, in its order. The column's
  // type decides how a value is read (see encode_field); NULL for an
  // AutoNumber takes the next number. Throws InvalidArgument when a value
  // does not fit its column or the row does not fit a page.
  void add_row(TableId table, std::span<const Value> values);

  // Must come before any row of either table, so that the foreign-key index
  // sees every row.
  void add_relationship(const RelationshipDesign& spec);

  void add_query(const QueryDesign& spec);

  // Writes indexes, catalog and maps, and renames the file into place.
  // Throws InvalidArgument for a repeated key in a unique index, a NULL in a
  // required one, or a foreign key without its referenced row.
  void finish();

  // After any error the builder refuses further calls; the destructor then
  // removes the temporary file.

 private:
  struct Impl;
  // Runs one step: an error marks the build failed (the temporary file is
  // removed) and names the file.
  void step(const std::function<void()>& fn);
  std::unique_ptr<Impl> impl_;
};

}  // namespace jet
