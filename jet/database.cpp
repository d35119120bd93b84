#include "jet/database.h"

namespace jet {

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, OpenMode mode) {
  return open(open_file(path, mode));
}

std::unique_ptr<Database> Database::open(std::unique_ptr<File> file) {
  return std::unique_ptr<Database>(new Database(std::move(file)));
}

Database::Database(std::unique_ptr<File> file) {
  pager_ = std::make_unique<Pager>(std::move(file));
  catalog_ = guarded(*pager_, [&] { return read_catalog(*pager_); });
}

std::string Database::format_name() const {
  return version() == Version::Jet3 ? "V1997" : "JET4";
}

const TableDef& Database::table(std::string_view name) const {
  const CatalogEntry* e = catalog_.find(name);
  if (!e) throw Error(ErrorCode::NotFound, file_name(), "there is no table named '" + std::string(name) + "'");
  if (e->type == static_cast<int16_t>(ObjectType::LinkedJet) || e->type == static_cast<int16_t>(ObjectType::LinkedOdbc))
    throw Error(ErrorCode::NotSupported, file_name(),
                "'" + e->name + "' is a linked table; its rows live in another database");
  if (e->type != static_cast<int16_t>(ObjectType::Table))
    throw Error(ErrorCode::NotFound, file_name(), "'" + e->name + "' is not a table");
  auto it = tables_.find(e->name);
  if (it != tables_.end()) return *it->second;
  if (e->id <= 0 || static_cast<uint32_t>(e->id) >= pager_->page_count())
    pager_->corrupt(-1, "table '" + e->name + "' has an invalid definition page " + std::to_string(e->id));
  auto def = guarded(*pager_, [&] {
    return std::make_unique<TableDef>(read_table_def(*pager_, static_cast<uint32_t>(e->id), e->name));
  });
  return *tables_.emplace(e->name, std::move(def)).first->second;
}

void Database::scan(const TableDef& table, const std::function<void(const RowLocation&)>& fn) const {
  guarded(*pager_, [&] {
    TableScan s(*pager_, table);
    while (s.next()) fn(s.current());
  });
}

std::vector<std::vector<Value>> Database::read_all(const TableDef& table) const {
  std::vector<std::vector<Value>> rows;
  RowDecoder dec(*pager_, table);
  scan(table, [&](const RowLocation& loc) {
    rows.emplace_back();
    guarded(*pager_, [&] { dec.decode(loc.bytes, loc.data_page, rows.back()); });
  });
  return rows;
}

}  // namespace jet
