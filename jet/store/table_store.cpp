#include "jet/store/table_store.h"

#include <algorithm>

#include "jet/rows/row_decoder.h"
#include "jet/storage/guarded.h"
#include "jet/store/catalog_reader.h"
#include "jet/store/relationship_reader.h"
#include "jet/store/stored_query_reader.h"

namespace jet {
namespace {

bool linked(const CatalogEntry& e) {
  return e.type == static_cast<int16_t>(ObjectType::LinkedJet) ||
         e.type == static_cast<int16_t>(ObjectType::LinkedOdbc);
}

}  // namespace

TableStore::TableStore(std::unique_ptr<File> file)
    : pager_(std::make_unique<Pager>(std::move(file))), watch_(*pager_) {
  read_schema();
}

void TableStore::read_schema() {
  catalog_ = guarded(*pager_, [&] { return read_catalog(*pager_); });
}

std::shared_ptr<TableDef> TableStore::load(const CatalogEntry& e) const {
  if (auto it = tables_.find(static_cast<uint32_t>(e.id)); e.id > 0 && it != tables_.end()) return it->second;
  if (e.id <= 0 || static_cast<uint32_t>(e.id) >= pager_->page_count())
    pager_->corrupt(
        -1, "table '" + e.name + "' has an invalid definition page " + std::to_string(e.id) +
                (e.id > 0 ? " past the end of the file (" + std::to_string(pager_->page_count()) + " pages)"
                          : std::string()));
  const auto page = static_cast<uint32_t>(e.id);
  auto def =
      guarded(*pager_, [&] { return std::make_shared<TableDef>(read_table_def(*pager_, page, e.name)); });
  tables_.emplace(page, def);
  watch_.watch_table(*pager_, page);
  return def;
}

const TableDef& TableStore::table(std::string_view name) const {
  const CatalogEntry* e = catalog_.find(name);
  if (!e)
    throw Error(ErrorCode::NotFound, file_name(), "there is no table named '" + std::string(name) + "'", -1,
                {.table = std::string(name)});
  if (linked(*e))
    throw Error(ErrorCode::NotSupported, file_name(),
                "'" + e->name + "' is a linked table; its rows live in another database", -1,
                {.table = e->name});
  if (e->type != static_cast<int16_t>(ObjectType::Table))
    throw Error(ErrorCode::NotFound, file_name(), "'" + e->name + "' is not a table", -1, {.table = e->name});
  std::shared_ptr<TableDef> def = load(*e);
  if (std::find(lent_.begin(), lent_.end(), def->page) == lent_.end()) lent_.push_back(def->page);
  return *def;
}

std::shared_ptr<const TableDef> TableStore::find_table(std::string_view name) const {
  const CatalogEntry* e = catalog_.find(name);
  if (!e) return nullptr;
  if (linked(*e))
    throw Error(ErrorCode::NotSupported, file_name(),
                "'" + e->name + "' is a linked table; its rows live in another database", -1,
                {.table = e->name});
  if (e->type != static_cast<int16_t>(ObjectType::Table)) return nullptr;
  return load(*e);
}

const TableDef* TableStore::loaded_table(uint32_t page) const {
  auto it = tables_.find(page);
  return it == tables_.end() ? nullptr : it->second.get();
}

const std::vector<StoredQuery>& TableStore::stored_queries() const {
  if (!queries_) queries_ = read_stored_queries(*pager_, catalog_);
  return *queries_;
}

const std::vector<Relationship>& TableStore::relationships() const {
  if (!relationships_) relationships_ = read_relationships(*this);
  return *relationships_;
}

void TableStore::scan(const TableDef& table, const std::function<void(const RowLocation&)>& fn) const {
  guarded(*pager_, [&] {
    TableScan s(*pager_, table);
    while (s.next()) fn(s.current());
  });
}

std::vector<std::vector<Value>> TableStore::read_all(const TableDef& table) const {
  std::vector<std::vector<Value>> rows;
  RowDecoder dec(*pager_, table);
  scan(table, [&](const RowLocation& loc) {
    rows.emplace_back();
    guarded(*pager_, [&] { dec.decode(loc.bytes, loc.data_page, rows.back()); });
  });
  return rows;
}

RowLocation TableStore::locate(const TableDef& table, RowId id) const {
  return guarded(*pager_, [&] { return locate_row(*pager_, table, id); });
}

bool TableStore::check_for_changes() {
  if (pager_->file().write_held()) return false;
  // The watch is asked every time, so that it keeps up with the file, also
  // while the schema is to be read again anyway.
  if (!watch_.check(*pager_) && !schema_unread_) return false;
  reread_schema();
  return true;
}

void TableStore::reread_schema() {
  // Until the catalog has been read again in full, nothing read before is
  // to be trusted: the watch has already taken the file's new state, so
  // without this mark a failed read would leave the old catalog in use as
  // if the file had not changed.
  schema_unread_ = true;
  // Another program may have changed anything. Definitions handed out by
  // reference stay alive; the rest go with their generation.
  pager_->refresh();
  relationships_.reset();
  queries_.reset();
  for (uint32_t page : lent_)
    if (auto it = tables_.find(page); it != tables_.end()) retired_.push_back(it->second);
  lent_.clear();
  tables_.clear();
  watch_.forget_tables();
  census_.clear();
  // Whatever was worked out from the schema is out of date from here on,
  // whether the read below succeeds or not.
  ++generation_;
  next_hold();
  read_schema();
  schema_unread_ = false;
}

void TableStore::own_rewrite() {
  note_own_write();
  reread_schema();
}

std::optional<uint32_t> TableStore::census_disagrees() const {
  for (const auto& [page, c] : census_)
    if (!c.indexes_agree || c.count_high) return page;
  return std::nullopt;
}

std::optional<bool> TableStore::census(uint32_t page) const {
  auto it = census_.find(page);
  if (it == census_.end()) return std::nullopt;
  return it->second.indexes_agree;
}

bool TableStore::census_count_off(uint32_t page) const {
  auto it = census_.find(page);
  return it != census_.end() && it->second.count_off;
}

void TableStore::refresh() {
  if (pager_->file().write_held()) return;
  next_hold();
  pager_->refresh();
  relationships_.reset();
}

void TableStore::writes_begin() {
  next_hold();
  // Changed before we took write access, or not read in full since it
  // last changed: the schema is read again now, before anything is written
  // through it.
  if (watch_.check(*pager_) || schema_unread_) {
    reread_schema();
    return;
  }
  pager_->refresh();
  relationships_.reset();
}

void TableStore::note_own_write() {
  if (pager_->file().write_held())
    own_writes_ = true;
  else
    watch_.note_own_write(*pager_);
}

void TableStore::writes_end() {
  next_hold();
  if (!own_writes_) return;
  own_writes_ = false;
  watch_.note_own_write(*pager_);
}

void TableStore::rows_deleted(uint32_t page, size_t n) {
  auto it = tables_.find(page);
  if (it == tables_.end()) return;
  uint32_t& count = it->second->row_count;
  count = n >= count ? 0 : count - static_cast<uint32_t>(n);
}

}  // namespace jet
