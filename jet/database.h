// The facade the rest of the program uses: open a database, list its
// objects, read table definitions and rows.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jet/data/row_decoder.h"
#include "jet/data/table_scan.h"
#include "jet/error.h"
#include "jet/schema/catalog.h"
#include "jet/schema/relationships.h"
#include "jet/schema/table_def.h"
#include "jet/storage/file.h"
#include "jet/storage/pager.h"

namespace jet {

class Database {
 public:
  // Opens and validates the header and the catalog. Throws jet::Error.
  static std::unique_ptr<Database> open(const std::filesystem::path& path, OpenMode mode = OpenMode::ReadOnly);
  static std::unique_ptr<Database> open(std::unique_ptr<File> file);

  const Pager& pager() const { return *pager_; }
  Version version() const { return pager_->format().version; }
  const Catalog& catalog() const { return catalog_; }
  const std::string& file_name() const { return pager_->file_name(); }

  // "V1997" for Jet 3; for Jet 4 "V2000"/"V2003" when the database says
  // which Access made it, else "JET4".
  std::string format_name() const;

  // The definition of a local table (user or system), read once and kept.
  // Throws NotFound when there is none; linked tables are refused with a
  // clear error since their rows live in another file.
  const TableDef& table(std::string_view name) const;

  // Calls `fn` for every live row of the table, in storage order.
  void scan(const TableDef& table, const std::function<void(const RowLocation&)>& fn) const;

  // All rows of a table, decoded (for tools and tests; large tables should
  // be scanned).
  std::vector<std::vector<Value>> read_all(const TableDef& table) const;

  // Deletes the live row `row` of `table` together with the rows that
  // relationships cascading deletes tie to it; returns how many rows went.
  // Fails, changing nothing, when an enforced relationship forbids it, the
  // file cannot be written safely (in use, read-only) or a structure on the
  // way fails validation. On return every write has reached the operating
  // system; they are flushed to disk at least once a second and by
  // end_writes().
  size_t delete_row(const TableDef& table, RowId row);

  // Flushes what was written to stable storage and gives write access back,
  // so that other programs can open the file for writing again. Called when
  // a record set is refreshed or closed, and when the database closes.
  void end_writes();

  // Forgets cached pages so that the next reads see changes other programs
  // made; keeps table definitions. Does nothing while we hold write access.
  void refresh();

  ~Database();

 private:
  explicit Database(std::unique_ptr<File> file);

  std::unique_ptr<Pager> pager_;
  Catalog catalog_;
  mutable std::map<std::string, std::unique_ptr<TableDef>> tables_;
  std::optional<std::vector<Relationship>> relationships_;
  std::chrono::steady_clock::time_point last_sync_{};
  bool unsynced_ = false;

  void begin_writes();
};

// Runs `fn`, turning a bounds failure deep in a decoder into a Corrupt error
// naming the file.
template <class F>
decltype(auto) guarded(const Pager& pager, F&& fn) {
  try {
    return fn();
  } catch (const OutOfBounds& e) {
    throw Error(ErrorCode::Corrupt, pager.file_name(),
                "a structure is cut short (needs " + std::to_string(e.size) + " bytes at offset " +
                    std::to_string(e.offset) + ")");
  }
}

}  // namespace jet
