// make_gui_db: writes the small client databases that the GUI tests put
// beside Marlovent.exe.
//   make_gui_db KIND OUT.mdb
// KIND: good, good-jet3, no-trabacli3, no-trabajos, no-clies (TrabaCLI3
// without clies), text-code (a client code "abc" among the pending jobs),
// invoiced (the first pending job is referred to by an invoice), big
// (thousands of pending jobs, for a purge that takes a while; prints how many
// it deletes), long-or (TrabaCLI3's WHERE is 2,500 ORs) or huge-space (a
// column of TrabaCLI3 is Space(100000000)): queries beyond Jet's limits.
//   make_gui_db row-count-offset DB.mdb
// prints where the row count of the first data page of trabajos lies.
#include <cstdio>
#include <exception>
#include <string>

#include "jet/database.h"
#include "jet/rows/table_scan.h"
#include "tests/app/client_db.h"
#include "tests/app/job_db.h"
#include "tools/mkclientes/clientes_db.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_gui_db KIND OUT.mdb\n");
    return 2;
  }
  const std::string kind = argv[1];
  if (kind == "row-count-offset") {
    // Where, in the database argv[2], the row count of the data page that
    // holds the first row of trabajos lies: a test damages it there.
    try {
      auto db = jet::Database::open(argv[2]);
      uint32_t page = 0;
      db->scan(db->table("trabajos"), [&](const jet::RowLocation& loc) {
        if (page == 0) page = loc.data_page;
      });
      const uint64_t at = db->version() == jet::Version::Jet3 ? 8 : 12;
      std::printf("%llu\n", static_cast<unsigned long long>(page) * db->pager().page_size() + at);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "make_gui_db: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  apptest::ClientDbShape shape;
  try {
    if (kind == "invoiced") {
      apptest::JobDbShape s;
      s.trabacli3_table = true;
      s.clients = {{1, "B"}, {2, "B"}};
      s.jobs = {{1, "A1", 0}, {2, "B2", 0}};
      s.invoiced = {1};
      apptest::make_job_db(argv[2], s);
      return 0;
    }
    if (kind == "long-or" || kind == "huge-space") {
      apptest::JobDbShape s;
      s.clients = {{1, "B"}, {2, "A"}};
      s.jobs = {{1, "A1", 0}, {2, "B2", 0}};
      jet::QueryDesign q = mkclientes::trabacli3_query();
      if (kind == "long-or") {
        q.where = "trabajos.planing = 0";
        for (int i = 1; i <= 2500; ++i) q.where += " OR planing=" + std::to_string(i);
      } else {
        q.columns.push_back({"Space(100000000)", "relleno"});
      }
      s.trabacli3_query = q;
      apptest::make_job_db(argv[2], s);
      return 0;
    }
    if (kind == "big") {
      mkclientes::Options o;
      // Large enough for the purge to take a second or more under Wine,
      // so that keys can be typed while it runs.
      o.clients = 20000;
      o.jobs = 200000;
      o.seed = 3;
      std::printf("%lld\n", static_cast<long long>(mkclientes::build_clientes(argv[2], o).expected_deleted));
      return 0;
    }
    if (kind == "good-jet3") {
      shape.jet3 = true;
    } else if (kind == "no-trabacli3") {
      shape.trabacli3 = apptest::TrabaCLI3Kind::Missing;
    } else if (kind == "no-trabajos") {
      shape.with_trabajos = false;
      shape.trabacli3 = apptest::TrabaCLI3Kind::Missing;
    } else if (kind == "no-clies") {
      shape.trabacli3 = apptest::TrabaCLI3Kind::TableWithoutClies;
    } else if (kind == "text-code") {
      shape.trabacli3 = apptest::TrabaCLI3Kind::TableWithTextCLICOD;
      shape.rows.push_back({4, "Z", 0, "B", "abc"});
    } else if (kind != "good") {
      std::fprintf(stderr, "make_gui_db: unknown kind %s\n", kind.c_str());
      return 2;
    }
    apptest::make_client_db(argv[2], shape);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_gui_db: %s\n", e.what());
    return 1;
  }
  return 0;
}
