#include "jet/write/delete_target.h"

#include <string>

namespace jet {
namespace {

constexpr uint8_t kUserTableType = 0x4E;  // 'N'; system tables have 'S'

bool system_name(std::string_view name) {
  return name.size() >= 4 && names_equal(name.substr(0, 4), "MSys");
}

[[noreturn]] void refuse(const Pager& pager, const TableDef& table, const std::string& why) {
  pager.corrupt(table.page, "the catalog entry of table '" + table.name + "' does not check out (" + why +
                                "); its rows are not deleted");
}

}  // namespace

void check_deletable(const Pager& pager, const Catalog& catalog, const TableDef& table) {
  const std::string quoted = "'" + table.name + "'";
  if (system_name(table.name))
    throw Error(ErrorCode::InvalidArgument, pager.file_name(),
                quoted + " is a system table; its rows cannot be deleted");
  const CatalogEntry* e = catalog.find(table.name);
  if (!e || e->type != static_cast<int16_t>(ObjectType::Table))
    refuse(pager, table, "it is not a local table of the catalog");
  if (e->is_system())
    throw Error(ErrorCode::InvalidArgument, pager.file_name(),
                quoted + " is a system table; its rows cannot be deleted");
  if (e->id < 0 || static_cast<uint32_t>(e->id) != table.page)
    refuse(pager, table,
           "it names definition page " + std::to_string(e->id) + ", not " + std::to_string(table.page));
  // No two tables of a catalog share a definition page (read_catalog
  // refuses that), so a user table given a system table's page is one whose
  // own catalog row was damaged: the page of MSysObjects is known, and every
  // system table's definition says what it is.
  if (table.page == kCatalogTdefPage) refuse(pager, table, "its definition page is the one of MSysObjects");
  if (table.table_type != kUserTableType) refuse(pager, table, "its definition is not that of a user table");
}

}  // namespace jet
