#include "jet/store/relationship_reader.h"

#include <algorithm>
#include <map>

#include "jet/store/table_store.h"

namespace jet {

std::vector<Relationship> read_relationships(const TableStore& store) {
  if (!store.catalog().find("MSysRelationships")) return {};
  const TableDef& t = store.table("MSysRelationships");
  auto col = [&](const char* n) {
    auto i = t.find_column(n);
    if (!i)
      throw Error(ErrorCode::Corrupt, store.file_name(), std::string("MSysRelationships has no column ") + n);
    return *i;
  };
  const size_t c_name = col("szRelationship"), c_grbit = col("grbit"), c_icol = col("icolumn"),
               c_obj = col("szObject"), c_col = col("szColumn"), c_ref = col("szReferencedObject"),
               c_refcol = col("szReferencedColumn");
  struct Pair {
    int64_t index;
    std::string from, to;
  };
  std::map<std::string, Relationship> by_name;
  std::map<std::string, std::vector<Pair>> pairs;
  for (const auto& row : store.read_all(t)) {
    const std::string& name = row[c_name].s;
    Relationship& r = by_name[name];
    r.name = name;
    r.grbit = static_cast<uint32_t>(row[c_grbit].i);
    r.referencing_table = row[c_obj].s;
    r.referenced_table = row[c_ref].s;
    pairs[name].push_back({row[c_icol].i, row[c_col].s, row[c_refcol].s});
  }
  std::vector<Relationship> out;
  for (auto& [name, r] : by_name) {
    auto& ps = pairs[name];
    std::sort(ps.begin(), ps.end(), [](const Pair& a, const Pair& b) { return a.index < b.index; });
    for (const auto& p : ps) {
      r.referencing_columns.push_back(p.from);
      r.referenced_columns.push_back(p.to);
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace jet
