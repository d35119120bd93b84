#include "jet/write/delete_target.h"

#include <string>

namespace jet {
namespace {

constexpr uint8_t kUserTableType = 0x4E;  // 'N'; system tables have 'S'

bool system_name(std::string_view name) {
  return name.size() >= 4 && names_equal(name.substr(0, 4), "MSys");
}

}  // namespace

void check_deletable(const Pager& pager, const Catalog& catalog, const TableDef& table) {
  const std::string quoted = "'" + table.name + "'";
  if (system_name(table.name))
    throw Error(ErrorCode::InvalidArgument, pager.file_name(),
                quoted + " is a system table; its rows cannot be deleted");
  const CatalogEntry* e = catalog.find(table.name);
  auto refuse = [&](const std::string& why) {
    pager.corrupt(table.page, "the catalog entry of table " + quoted + " does not check out (" + why +
                                  "); its rows are not deleted");
  };
  if (!e || e->type != static_cast<int16_t>(ObjectType::Table)) refuse("it is not a local table of the catalog");
  if (e->is_system())
    throw Error(ErrorCode::InvalidArgument, pager.file_name(),
                quoted + " is a system table; its rows cannot be deleted");
  if (e->id < 0 || static_cast<uint32_t>(e->id) != table.page)
    refuse("it names definition page " + std::to_string(e->id) + ", not " + std::to_string(table.page));
  if (table.page == kCatalogTdefPage) refuse("its definition page is the one of MSysObjects");
  for (const CatalogEntry& o : catalog.objects)
    if (&o != e && o.id == e->id && (o.is_system() || system_name(o.name)))
      refuse("its definition page is the one of system table '" + o.name + "'");
  if (table.table_type != kUserTableType) refuse("its definition is not that of a user table");
}

}  // namespace jet
