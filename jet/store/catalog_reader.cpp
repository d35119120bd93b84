#include "jet/store/catalog_reader.h"

#include <unordered_set>

#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/schema/table_def.h"

namespace jet {

Catalog read_catalog(const Pager& pager) {
  TableDef def = read_table_def(pager, kCatalogTdefPage, "MSysObjects");
  auto col = [&](const char* n) {
    auto i = def.find_column(n);
    if (!i) pager.corrupt(kCatalogTdefPage, std::string("the catalog has no column ") + n);
    return *i;
  };
  const size_t c_id = col("Id"), c_parent = col("ParentId"), c_name = col("Name"), c_type = col("Type"),
               c_flags = col("Flags");
  std::vector<bool> wanted(def.columns.size(), false);
  for (size_t c : {c_id, c_parent, c_name, c_type, c_flags}) wanted[c] = true;

  Catalog cat;
  RowDecoder dec(pager, def);
  TableScan scan(pager, def);
  std::vector<Value> row;
  while (scan.next()) {
    const RowLocation& loc = scan.current();
    dec.decode(loc.bytes, loc.data_page, row, &wanted);
    CatalogEntry e;
    e.id = static_cast<int32_t>(row[c_id].i);
    e.parent_id = static_cast<int32_t>(row[c_parent].i);
    e.name = row[c_name].s;
    e.type = static_cast<int16_t>(row[c_type].i);
    e.flags = static_cast<uint32_t>(row[c_flags].i);
    cat.objects.push_back(std::move(e));
  }
  for (const auto& o : cat.objects)
    if (o.type == static_cast<int16_t>(ObjectType::Container) && o.name == "Tables")
      cat.tables_container = o.id;
  if (cat.tables_container == 0) pager.corrupt(kCatalogTdefPage, "the catalog has no Tables container");
  // A table's Id is its definition page, so no two tables share one. A damaged
  // catalog that repeats it would have us read the same rows once per entry.
  std::unordered_set<int32_t> table_ids;
  for (const auto& o : cat.objects)
    if (o.type == static_cast<int16_t>(ObjectType::Table) && !table_ids.insert(o.id).second)
      pager.corrupt(kCatalogTdefPage,
                    "two tables of the catalog share the definition page " + std::to_string(o.id));
  return cat;
}

}  // namespace jet
