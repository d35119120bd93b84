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

#include "jet/build/design.h"
#include "jet/data/value.h"
#include "jet/storage/format.h"

namespace jet {

struct BuildOptions {
  Version version = Version::Jet4;
  // Creation date of the database and date of every catalog object, in days
  // since 1899-12-30; 0 takes the current time (UTC).
  double creation_date = 0;
  // Not 0: the database is encoded as Access's "Encrypt Database" leaves
  // it, every page after page 0 under a key made from this one (rc4.h).
  uint32_t encoding_key = 0;
  // The database's sort order (an LCID), written in the header and on
  // every text and memo column, system tables' included. Text keys follow
  // its rules, and a key the engine is not sure of is refused (NotSupported
  // from add_row), so an order whose keys are unknown builds only tables
  // without text indexes, unless `general_keys`.
  uint16_t sort_order = 1033;
  // Write General keys under whatever `sort_order` marks: a stand-in for a
  // file in an order whose keys the engine cannot encode. Such keys are
  // not Access's unless the order happens to key as General does.
  bool general_keys = false;
  // Write a key the engine is not sure of as its best reading instead of
  // refusing it: for test and benchmark files, whose keys may then not be
  // the ones Access would write. Unset, add_row refuses such a key.
  bool best_keys = false;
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
