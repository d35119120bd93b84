#include "jet/store/table_store.h"

#include "jet/rows/row_decoder.h"
#include "jet/storage/guarded.h"
#include "jet/store/catalog_reader.h"
#include "jet/store/relationship_reader.h"

namespace jet {

TableStore::TableStore(std::unique_ptr<File> file) {
  pager_ = std::make_unique<Pager>(std::move(file));
  catalog_ = guarded(*pager_, [&] { return read_catalog(*pager_); });
}

const TableDef& TableStore::table(std::string_view name) const {
  const CatalogEntry* e = catalog_.find(name);
  if (!e)
    throw Error(ErrorCode::NotFound, file_name(), "there is no table named '" + std::string(name) + "'", -1,
                {.table = std::string(name)});
  if (e->type == static_cast<int16_t>(ObjectType::LinkedJet) || e->type == static_cast<int16_t>(ObjectType::LinkedOdbc))
    throw Error(ErrorCode::NotSupported, file_name(),
                "'" + e->name + "' is a linked table; its rows live in another database", -1,
                {.table = e->name});
  if (e->type != static_cast<int16_t>(ObjectType::Table))
    throw Error(ErrorCode::NotFound, file_name(), "'" + e->name + "' is not a table", -1, {.table = e->name});
  auto it = tables_.find(e->name);
  if (it != tables_.end()) return *it->second;
  if (e->id <= 0 || static_cast<uint32_t>(e->id) >= pager_->page_count())
    pager_->corrupt(
        -1, "table '" + e->name + "' has an invalid definition page " + std::to_string(e->id) +
                (e->id > 0 ? " past the end of the file (" + std::to_string(pager_->page_count()) + " pages)"
                           : std::string()));
  auto def = guarded(*pager_, [&] {
    return std::make_unique<TableDef>(read_table_def(*pager_, static_cast<uint32_t>(e->id), e->name));
  });
  return *tables_.emplace(e->name, std::move(def)).first->second;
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

const std::vector<Relationship>& TableStore::relationships() const {
  if (!relationships_) relationships_ = read_relationships(*this);
  return *relationships_;
}

void TableStore::refresh() {
  if (pager_->file().write_held()) return;
  forget_cached();
}

void TableStore::forget_cached() {
  pager_->refresh();
  relationships_.reset();
}

}  // namespace jet
