#include "jet/store/stored_query_reader.h"

#include <map>
#include <optional>
#include <string>

#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/schema/table_def.h"
#include "jet/storage/guarded.h"

namespace jet {

std::vector<StoredQuery> read_stored_queries(const Pager& pager, const Catalog& catalog) {
  std::vector<StoredQuery> out;
  const auto queries = catalog.of_type(ObjectType::Query);
  if (queries.empty()) return out;
  const CatalogEntry* sys = catalog.find("MSysQueries");
  if (!sys || sys->type != static_cast<int16_t>(ObjectType::Table))
    pager.corrupt(-1, "the database has saved queries but no MSysQueries table");
  if (sys->id <= 0 || static_cast<uint32_t>(sys->id) >= pager.page_count())
    pager.corrupt(-1, "MSysQueries has an invalid definition page " + std::to_string(sys->id));
  return guarded(pager, [&] {
    const TableDef def = read_table_def(pager, static_cast<uint32_t>(sys->id), "MSysQueries");
    auto col = [&](const char* n, bool required) -> std::optional<size_t> {
      auto i = def.find_column(n);
      if (!i && required)
        pager.corrupt(static_cast<int64_t>(def.page), std::string("MSysQueries has no column ") + n);
      return i;
    };
    const size_t c_id = *col("ObjectId", true), c_attr = *col("Attribute", true),
                 c_order = *col("Order", true), c_n1 = *col("Name1", true), c_n2 = *col("Name2", true),
                 c_expr = *col("Expression", true), c_flag = *col("Flag", true);
    const std::optional<size_t> c_extra = col("LvExtra", false);  // Jet 4 only
    std::map<int32_t, std::vector<QueryRow>> by_id;
    RowDecoder dec(pager, def);
    TableScan scan(pager, def);
    std::vector<Value> v;
    while (scan.next()) {
      const RowLocation& loc = scan.current();
      dec.decode(loc.bytes, loc.data_page, v);
      QueryRow r;
      r.attribute = static_cast<int>(v[c_attr].i);
      r.order = v[c_order].s;
      r.has_name1 = !v[c_n1].null;
      r.name1 = v[c_n1].s;
      r.has_name2 = !v[c_n2].null;
      r.name2 = v[c_n2].s;
      r.has_expression = !v[c_expr].null;
      r.expression = v[c_expr].s;
      r.flag = v[c_flag].null ? 0 : static_cast<int>(v[c_flag].i);
      if (c_extra && !v[*c_extra].null) r.extra = v[*c_extra].i;
      by_id[static_cast<int32_t>(v[c_id].i)].push_back(std::move(r));
    }
    for (const CatalogEntry* e : queries) {
      StoredQuery q{e->name, e->id, {}};
      if (auto it = by_id.find(e->id); it != by_id.end()) q.rows = std::move(it->second);
      out.push_back(std::move(q));
    }
    return out;
  });
}

}  // namespace jet
