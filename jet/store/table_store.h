// What one open file is: the pager, the catalog, the table definitions, the
// saved queries as stored and the relationships between tables, and access
// to rows (scan, read, locate). The store is their one owner and decides
// when they must be read again: when another program may have changed the
// file (change_watch.h), everything read from it is dropped and the
// generation moves on, so that whatever a layer above worked out from the
// schema (the query engine's plans and lookup hashes) is keyed by the
// generation it was worked out in. The facade (jet/database.h) owns one.
#pragma once

#include <cstdint>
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
#include "jet/schema/stored_query.h"
#include "jet/schema/table_def.h"
#include "jet/storage/file.h"
#include "jet/storage/pager.h"
#include "jet/store/change_watch.h"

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

  // Moves on each time the schema is read again; what was worked out from
  // the schema of an older generation is out of date.
  uint64_t generation() const { return generation_; }

  // The definition of a local table (user or system), read when first asked
  // for in this generation. Throws NotFound when there is none; linked
  // tables are refused with a clear error since their rows live in another
  // file. A definition handed out this way stays valid as long as the store
  // lives, even after the schema is read again.
  const TableDef& table(std::string_view name) const;
  // The same, shared; nullptr when the catalog has no object of that name
  // or it is not a table (a saved query, say).
  std::shared_ptr<const TableDef> find_table(std::string_view name) const;
  // The definition of this generation whose first page is `page`, if it
  // was read.
  const TableDef* loaded_table(uint32_t page) const;

  // Every saved query of the catalog with its stored rows, read when first
  // asked for in this generation.
  const std::vector<StoredQuery>& stored_queries() const;

  // Every relationship of the database, read when first asked for and kept
  // until the cached pages are next forgotten.
  const std::vector<Relationship>& relationships() const;

  // Calls `fn` for every live row of the table, in storage order.
  void scan(const TableDef& table, const std::function<void(const RowLocation&)>& fn) const;

  // All rows of a table, decoded (for tools and tests; large tables should
  // be scanned).
  std::vector<std::vector<Value>> read_all(const TableDef& table) const;

  // Where the row `id` of `table` lies; Corrupt when it is no live row of it.
  RowLocation locate(const TableDef& table, RowId id) const;

  // Before reading after another program may have written: when the file
  // may have changed since we last looked, drops everything read from it
  // (pages, catalog, definitions, saved queries, relationships), moves the
  // generation on and reads the catalog again. Returns whether it did.
  // When that read fails (Corrupt, Io), the failure is thrown and the store
  // stays unread: every later call (and writes_begin) reads the file again
  // from the start, and fails again while the damage stays.
  // While we hold write access nobody else can write, so nothing is looked
  // at then: the state was taken when write access was (writes_begin).
  bool check_for_changes();

  // Forgets cached pages and relationships so that the next reads see what
  // other programs wrote; keeps the schema. Does nothing while we hold
  // write access: nobody else can write then, and the cache holds our own
  // writes.
  void refresh();

  // Write access was just taken: what we cached may predate changes made
  // before, so the cached pages go, and the schema when the file changed.
  void writes_begin();
  // One of our own writes changed the file: it is not an outside change.
  // Made while write access is held, the file's new state is taken once,
  // when write access goes back (writes_end, still held then).
  void note_own_write();
  void writes_end();
  // We rewrote structures of the file ourselves while holding write access
  // (a repair, flushed): everything read from it is read again and the
  // generation moves on.
  void own_rewrite();

  // Whether the indexes of the table whose definition starts at `page` were
  // found to agree with its live rows (jet/index/index_census.h) in this
  // generation; nullopt when nobody counted yet. A lookup trusts the
  // table's indexes only when they agreed; a deletion takes the table as
  // whole only when they did and its row count was not off.
  std::optional<bool> census(uint32_t page) const;
  bool census_count_off(uint32_t page) const;
  void note_census(uint32_t page, bool indexes_agree, bool count_off = false, bool count_high = false) {
    census_[page] = {indexes_agree, count_off, count_high};
  }
  // The first page of a table whose indexes disagreed in this generation, or
  // whose row count stood above its live rows: what a cut-off deletion
  // leaves. (A count below them, which Access leaves, is not looked for.)
  std::optional<uint32_t> census_disagrees() const;

  // Our own deletion took `n` rows from the table whose definition starts
  // at `page`: its definition of this generation counts them no more (the
  // file's count was written with the deletion).
  void rows_deleted(uint32_t page, size_t n);

  // What a layer above may keep of rows it read while write access is held
  // (the query engine's memo of the columns a reselection tests) is good
  // while nobody else can write: from one hold of write access to its end,
  // in one generation, less the rows we delete ourselves. The hold moves on
  // each time write access is taken or given back and each time the schema
  // is read again; the rows our deletions take away during a hold are
  // listed, each before its deletion is written.
  uint64_t write_hold() const { return write_hold_; }
  bool writes_held() const { return pager_->file().write_held(); }
  struct OwnDeletion {
    uint32_t table_page;
    RowId row;
  };
  const std::vector<OwnDeletion>& own_deletions() const { return own_deletions_; }
  void row_leaving(uint32_t table_page, RowId row) { own_deletions_.push_back({table_page, row}); }

 private:
  void read_schema();
  void reread_schema();
  std::shared_ptr<TableDef> load(const CatalogEntry& e) const;

  std::unique_ptr<Pager> pager_;
  mutable ChangeWatch watch_;  // also told of each definition read
  uint64_t generation_ = 0;
  uint64_t write_hold_ = 0;
  std::vector<OwnDeletion> own_deletions_;  // of this hold
  void next_hold() {
    ++write_hold_;
    own_deletions_.clear();
  }
  bool own_writes_ = false;     // we wrote since the file's state was last taken
  bool schema_unread_ = false;  // the last read of the schema failed part-way
  Catalog catalog_;
  // The definitions of this generation, by first page.
  mutable std::map<uint32_t, std::shared_ptr<TableDef>> tables_;
  // Definitions of older generations that table() handed out by reference.
  mutable std::vector<std::shared_ptr<TableDef>> retired_;
  mutable std::vector<uint32_t> lent_;  // which of this generation's were (first pages)
  mutable std::optional<std::vector<StoredQuery>> queries_;
  mutable std::optional<std::vector<Relationship>> relationships_;
  struct Census {
    bool indexes_agree = true;
    bool count_off = false;
    bool count_high = false;
  };
  std::map<uint32_t, Census> census_;  // of this generation, by first page
};

}  // namespace jet
