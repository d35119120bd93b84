// delete_rows DB MODE: deletes, in every user table of DB, the rows MODE
// names, then checks with our own reader that exactly those rows are gone
// and every other row reads back unchanged. Rows an enforced relationship
// protects stay (and are reported). Exits non-zero on any mismatch.
//   MODE: page-edges  the first and last live row of every data page
//         long-values rows holding a memo or OLE value stored outside the row
//         alternate-long-values  every other one of those rows, in storage order:
//                     the values left share pages with the ones freed
//         third       every third row in storage order
//         all         every row
#include <iostream>
#include <map>
#include <set>

#include "jet/data/long_value.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/rows/row_decoder.h"
#include "tests/support/row_texts.h"

namespace {

using Rows = testsupport::RowTexts;

Rows rows_of(const jet::Database& db, const jet::TableDef& t) {
  return testsupport::row_texts(db, t);
}

bool has_outside_long_value(const jet::Database& db, const jet::TableDef& t, const jet::RowLocation& loc) {
  jet::RowLayout lay;
  jet::RowDecoder(jet::pager_of(db), t).layout(loc.bytes, loc.data_page, lay);
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (!jet::is_long_value(t.columns[i].type) || !lay.fields[i].present || lay.fields[i].length < 12)
      continue;
    auto field = loc.bytes.subspan(lay.fields[i].start, lay.fields[i].length);
    if (jet::decode_long_value_ref(jet::pager_of(db), field, loc.data_page).kind !=
        jet::LongValueKind::Inline)
      return true;
  }
  return false;
}

std::vector<jet::RowId> choose(const jet::Database& db, const jet::TableDef& t, const std::string& mode) {
  std::vector<jet::RowId> ids;
  std::map<uint32_t, std::vector<jet::RowId>> by_page;
  size_t k = 0, outside = 0;
  jet::scan_rows(db, t, [&](const jet::RowLocation& loc) {
    const bool lv =
        (mode == "long-values" || mode == "alternate-long-values") && has_outside_long_value(db, t, loc);
    if (mode == "all" || (mode == "third" && k % 3 == 0) || (mode == "long-values" && lv) ||
        (mode == "alternate-long-values" && lv && outside++ % 2 == 0))
      ids.push_back(loc.id);
    by_page[loc.id.page].push_back(loc.id);
    ++k;
  });
  if (mode == "page-edges")
    for (auto& [page, rows] : by_page) {
      ids.push_back(rows.front());
      if (rows.size() > 1) ids.push_back(rows.back());
    }
  return ids;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: delete_rows DB page-edges|alternate-long-values|long-values|third|all\n";
    return 2;
  }
  const std::string mode = argv[2];
  int problems = 0;
  try {
    std::vector<std::string> tables;
    {
      auto db = jet::Database::open(argv[1]);
      for (auto* e : db->catalog().user_tables()) tables.push_back(e->name);
    }
    for (const auto& name : tables) {
      Rows before;
      std::set<jet::RowId> gone;
      size_t kept = 0;
      {
        auto db = jet::Database::open(argv[1], jet::OpenMode::SharedUpdate);
        const auto& t = db->table(name);
        before = rows_of(*db, t);
        Rows live = before;
        for (auto id : choose(*db, t, mode)) {
          if (!live.count(id)) continue;  // went with an earlier cascade
          try {
            if (db->delete_row(t, id) > 1) live = rows_of(*db, t);  // a cascade may reach this table too
            live.erase(id);
            gone.insert(id);
          } catch (const jet::Error& e) {
            if (e.code() != jet::ErrorCode::InvalidArgument) throw;
            ++kept;  // an enforced relationship protects it
          }
        }
        db->end_writes();
      }
      auto db = jet::Database::open(argv[1]);
      Rows after = rows_of(*db, db->table(name));
      Rows expected = before;
      for (auto id : gone) expected.erase(id);
      // Cascades may take more rows, but only from other tables (none of
      // our databases has a table referring to itself).
      if (after != expected) {
        std::cerr << "delete_rows: " << name << ": " << after.size() << " rows left, expected "
                  << expected.size() << "\n";
        ++problems;
      }
      std::cout << name << ": deleted " << gone.size() << ", kept by relationships " << kept << ", left "
                << after.size() << "\n";
    }
  } catch (const jet::Error& e) {
    std::cerr << "delete_rows: " << e.what() << "\n";
    return 1;
  }
  return problems ? 1 : 0;
}
