#include "jet/schema/catalog.h"

#include <algorithm>

#include "jet/schema/table_def.h"

namespace jet {

std::vector<const CatalogEntry*> Catalog::user_tables() const {
  std::vector<const CatalogEntry*> out;
  for (const auto& o : objects)
    // A name that begins with "~" is no sign of a system table: Access
    // lists such a table like any other when its flags say it is not one.
    if (o.type == static_cast<int16_t>(ObjectType::Table) && o.parent_id == tables_container &&
        !o.is_system() && !o.name.empty())
      out.push_back(&o);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
  return out;
}

std::vector<const CatalogEntry*> Catalog::of_type(ObjectType type) const {
  std::vector<const CatalogEntry*> out;
  for (const auto& o : objects)
    if (o.type == static_cast<int16_t>(type) && o.parent_id == tables_container) out.push_back(&o);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
  return out;
}

const CatalogEntry* Catalog::find(std::string_view name) const {
  for (const auto& o : objects)
    if (o.parent_id == tables_container && names_equal(o.name, name)) return &o;
  return nullptr;
}

}  // namespace jet
