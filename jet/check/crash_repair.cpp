#include "jet/check/crash_repair.h"

#include <deque>
#include <memory>
#include <set>
#include <string>

#include "jet/check/repair.h"
#include "jet/error.h"
#include "jet/index/index_census.h"
#include "jet/store/table_store.h"

namespace jet::check {
namespace {

// The table and every table its relationships reach, either way, by name.
std::set<std::string> reached_tables(const TableStore& store, const TableDef& table) {
  std::set<std::string> seen{table.name};
  std::deque<std::string> next{table.name};
  while (!next.empty()) {
    const std::string at = next.front();
    next.pop_front();
    for (const Relationship& r : store.relationships()) {
      const std::string* other = nullptr;
      if (r.referenced_table == at)
        other = &r.referencing_table;
      else if (r.referencing_table == at)
        other = &r.referenced_table;
      if (other && seen.insert(*other).second) next.push_back(*other);
    }
  }
  return seen;
}

}  // namespace

bool CrashRepair::write_access_taken(TableStore& store, const TableDef& table) {
  std::set<uint32_t> counted;
  bool disagrees = false;
  const std::set<std::string> reached = reached_tables(store, table);
  for (const std::string& name : reached) {
    std::shared_ptr<const TableDef> def = name == table.name ? nullptr : store.find_table(name);
    if (!def && name != table.name) continue;  // a linked table, or one the file lacks: nothing of ours
    const TableDef& t = def ? *def : table;
    counted.insert(t.page);
    if (std::optional<bool> known = store.census(t.page)) {
      disagrees = disagrees || !*known || store.census_count_off(t.page);
      continue;
    }
    const IndexCensus census = take_index_census(store.pager(), t);
    store.note_census(t.page, census.indexes_agree, census.count_off, census.count_high);
    disagrees = disagrees || !census.agrees;
  }
  if (!disagrees) return false;

  // The repair reaches the same tables: a deletion writes nothing of a
  // table it does not reach, stale or not.
  const RepairResult result = repair_held(store.pager(), reached);
  if (result.status == RepairStatus::Refused)
    throw Error(ErrorCode::Corrupt, store.file_name(),
                "an earlier deletion left the file in a state that cannot be put right: " + result.message);
  if (result.status == RepairStatus::Clean) {
    // The counts disagree and the check finds nothing wrong (a count the
    // census cannot tell from damage): the tables are as they should be.
    for (uint32_t page : counted) store.note_census(page, true);
    return false;
  }
  store.own_rewrite();
  // The repair checked the file whole as it would be before writing it.
  for (uint32_t page : counted) store.note_census(page, true);
  return true;
}

}  // namespace jet::check
