// The tables of one open file: the pager, the catalog, the table
// definitions (read once and kept), the relationships between tables, and
// access to rows (scan, read, locate). The write and query layers work on a
// table store; the facade (jet/database.h) owns one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/data/value.h"
#include "jet/rows/table_scan.h"
#include "jet/schema/catalog.h"
#include "jet/schema/relationships.h"
#include "jet/schema/table_def.h"
#include "jet/storage/file.h"
#include "jet/storage/pager.h"

namespace jet {

class TableStore {
 public:
  // Validates the header and reads the catalog. Throws jet::Error.
  explicit TableStore(std::unique_ptr<File> file);

  Pager& pager() { return *pager_; }
  const Pager& pager() const { return *pager_; }
  Version version() const { return pager_->format().version; }
  const Catalog& catalog() const { return catalog_; }
  const std::string& file_name() const { return pager_->file_name(); }

  // The definition of a local table (user or system), read once and kept.
  // Throws NotFound when there is none; linked tables are refused with a
  // clear error since their rows live in another file.
  const TableDef& table(std::string_view name) const;

  // Calls `fn` for every live row of the table, in storage order.
  void scan(const TableDef& table, const std::function<void(const RowLocation&)>& fn) const;

  // All rows of a table, decoded (for tools and tests; large tables should
  // be scanned).
  std::vector<std::vector<Value>> read_all(const TableDef& table) const;

  // Where the row `id` of `table` lies; Corrupt when it is no live row of it.
  RowLocation locate(const TableDef& table, RowId id) const;

  // Every relationship of the database, read when first asked for and kept
  // until the next refresh.
  const std::vector<Relationship>& relationships() const;

  // Forgets cached pages and relationships so that the next reads see what
  // other programs wrote; keeps table definitions. Does nothing while we
  // hold write access: nobody else can write then, and the cache holds our
  // own writes.
  void refresh();
  // The same whether or not write access is held, for the moment it was
  // just taken: what we cached may predate changes made before.
  void forget_cached();

 private:
  std::unique_ptr<Pager> pager_;
  Catalog catalog_;
  mutable std::map<std::string, std::unique_ptr<TableDef>> tables_;
  mutable std::optional<std::vector<Relationship>> relationships_;
};

}  // namespace jet
