// make_gui_db: writes the small client databases that the GUI tests put
// beside Marlovent.exe.
//   make_gui_db KIND OUT.mdb
// KIND: good, good-jet3, no-trabacli3, no-trabajos, no-clies (TrabaCLI3
// without clies), text-code (a client code "abc" among the pending jobs),
// invoiced (the first pending job is referred to by an invoice), big
// (thousands of pending jobs, for a purge that takes a while; prints how many
// it deletes), power-cut (a purge cut off by a power cut part-way, which
// the next deletion must repair; prints how many jobs the next purge
// deletes), changed-in-place (a job's client changed in place beside its
// own deletion cut off after one index page, which the next click must
// refuse), long-or (TrabaCLI3's WHERE is 2,500 ORs) or huge-space (a
// column of TrabaCLI3 is Space(100000000)): queries beyond Jet's limits.
//   make_gui_db row-count-offset DB.mdb
// prints where the row count of the first data page of trabajos lies.
//   make_gui_db check DB.mdb
// exits 0 when DB.mdb checks clean; else says its first problem.
//   make_gui_db catalog-damage DB.mdb
//   make_gui_db data-damage DB.mdb
// print how to damage DB.mdb as a stray write would: the row counts of the
// catalog's data pages set to 0x7FFF, or those of every data page to 0 (the
// pages then look empty). On the first line the page that a read of the
// damaged file names, on the second the bytes of the new row count (hex),
// then where each of those row counts lies, one a line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jet/check/checker.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jobs/jet_engine.h"
#include "shell/main_window.h"
#include "tests/app/client_db.h"
#include "tests/app/fakes.h"
#include "tests/app/job_db.h"
#include "tests/support/crash_file.h"
#include "tools/mkclientes/clientes_db.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_all(const char* path) {
  Bytes out;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) throw std::runtime_error(std::string("cannot read ") + path);
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

void write_all(const char* path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    throw std::runtime_error(std::string("cannot write ") + path);
}

// Damage as a stray write leaves it: the row counts of the catalog's pages
// say 0x7FFF, or those of every data page say 0.
int damage_offsets(const char* path, bool every_data_page) {
  const uint8_t count = every_data_page ? 0x00 : 0xFF, count_high = every_data_page ? 0x00 : 0x7F;
  const Bytes bytes = read_all(path);
  std::set<uint32_t> pages;
  size_t page_size = 0, count_at = 0;
  {
    auto db = jet::Database::open(jet::memory_file("db", bytes));
    page_size = jet::pager_of(*db).page_size();
    count_at = db->version() == jet::Version::Jet3 ? 8 : 12;
    if (every_data_page) {
      for (size_t p = 1; p < bytes.size() / page_size; ++p)
        if (bytes[p * page_size] == 0x01) pages.insert(static_cast<uint32_t>(p));
    } else {
      jet::scan_rows(*db, db->table("MSysObjects"),
                     [&](const jet::RowLocation& l) { pages.insert(l.data_page); });
    }
  }
  Bytes damaged = bytes;
  for (uint32_t p : pages) {
    damaged.at(p * page_size + count_at) = count;
    damaged.at(p * page_size + count_at + 1) = count_high;
  }
  try {
    jet::Database::open(jet::memory_file("db", damaged))->open_recordset("TrabaCLI3");
    std::fprintf(stderr, "make_gui_db: the damaged file reads\n");
    return 1;
  } catch (const jet::Error& e) {
    std::printf("%lld\n%02X%02X\n", static_cast<long long>(e.page()), count, count_high);
  }
  for (uint32_t p : pages) std::printf("%llu\n", static_cast<unsigned long long>(p * page_size + count_at));
  return 0;
}

// The engine of the product over the file's bytes in memory, every write
// and flush recorded.
class RecordingEngine : public jobs::JetEngine {
 public:
  RecordingEngine(Bytes bytes, std::shared_ptr<testsupport::CrashLog> log)
      : bytes_(std::move(bytes)), log_(std::move(log)) {}

 protected:
  std::unique_ptr<jet::Database> open_database(const std::filesystem::path& path) override {
    return jet::Database::open(std::make_unique<testsupport::RecordingFile>(path.string(), bytes_, log_));
  }

 private:
  Bytes bytes_;
  std::shared_ptr<testsupport::CrashLog> log_;
};

size_t live_jobs(const Bytes& bytes) {
  auto db = jet::Database::open(jet::memory_file("db", bytes));
  size_t n = 0;
  jet::scan_rows(*db, db->table("trabajos"), [&](const jet::RowLocation&) { ++n; });
  return n;
}

// A clientes.mdb of 30 clients and 200 jobs written at `path`, and its bytes.
Bytes small_clientes(const char* path) {
  mkclientes::Options o;
  o.clients = 30;
  o.jobs = 200;
  mkclientes::build_clientes(path, o);
  return read_all(path);
}

// A purge through the program's own window, its writes recorded, and the
// file as a power cut after about half of them leaves it: the first image
// from there on that does not check clean. Prints the jobs still to delete.
int power_cut(const char* path) {
  const Bytes original = small_clientes(path);
  auto log = std::make_shared<testsupport::CrashLog>();
  {
    RecordingEngine engine(original, log);
    apptest::Log said;
    apptest::RecordingPlatform platform{said};
    platform.folder = "C:\\programa";
    shell::Marlovent window(platform, engine, shell::product_job_handlers());
    window.Form_Load();
    window.dispatch(&shell::Marlovent::Command1_Click);
  }
  const size_t left = live_jobs(log->prefix(log->writes.size()));
  for (size_t k = log->writes.size() / 2; k < log->writes.size(); ++k) {
    const Bytes image = log->prefix(k);
    auto db = jet::Database::open(jet::memory_file("db", image));
    if (jet::check::check(jet::pager_of(*db)).ok()) continue;
    db.reset();
    write_all(path, image);
    std::printf("%zu\n", live_jobs(image) - left);
    return 0;
  }
  std::fprintf(stderr, "make_gui_db: no image of the purge needs a repair\n");
  return 1;
}

// A deletion of the first job cut off after its first index page, and that
// job's client changed in place: damage no cut-off deletion leaves (the
// job's other entries, on pages the deletion never wrote, still hold its
// old client), which the next click must refuse, writing nothing.
int changed_in_place(const char* path) {
  const Bytes original = small_clientes(path);
  jet::RowId first{};
  {
    auto db = jet::Database::open(jet::memory_file("db", original));
    jet::scan_rows(*db, db->table("trabajos"), [&](const jet::RowLocation& l) {
      if (first == jet::RowId{}) first = l.id;
    });
  }
  auto log = std::make_shared<testsupport::CrashLog>();
  {
    auto db = jet::Database::open(std::make_unique<testsupport::RecordingFile>("db", original, log));
    db->delete_row(db->table("trabajos"), first);
    db->end_writes();
  }
  if (log->writes.size() < 2) throw std::runtime_error("the deletion wrote a single page");
  Bytes image = log->prefix(1);
  {
    auto db = jet::Database::open(jet::memory_file("db", image));
    const jet::TableDef& t = db->table("trabajos");
    const jet::RowLocation loc = jet::locate_row(jet::pager_of(*db), t, first);
    jet::RowLayout layout;
    jet::RowDecoder(jet::pager_of(*db), t).layout(loc.bytes, loc.data_page, layout);
    const size_t at = static_cast<size_t>(loc.data_page) * jet::pager_of(*db).page_size() +
                      static_cast<size_t>(loc.bytes.data() - loc.page->data()) + layout.fields[1].start;
    db.reset();
    for (int k = 0; k < 4; ++k)
      image.at(at + static_cast<size_t>(k)) = static_cast<uint8_t>(99999u >> (8 * k));
  }
  write_all(path, image);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_gui_db KIND OUT.mdb\n");
    return 2;
  }
  const std::string kind = argv[1];
  if (kind == "check") {
    try {
      auto db = jet::Database::open(argv[2]);
      const jet::check::Report report = jet::check::check(jet::pager_of(*db));
      if (report.ok()) return 0;
      std::fprintf(stderr, "make_gui_db: %s\n", report.problems.front().message.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "make_gui_db: %s\n", e.what());
    }
    return 1;
  }
  if (kind == "catalog-damage" || kind == "data-damage" || kind == "power-cut" ||
      kind == "changed-in-place") {
    try {
      if (kind == "changed-in-place") return changed_in_place(argv[2]);
      return kind == "power-cut" ? power_cut(argv[2]) : damage_offsets(argv[2], kind == "data-damage");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "make_gui_db: %s\n", e.what());
      return 1;
    }
  }
  if (kind == "row-count-offset") {
    // Where, in the database argv[2], the row count of the data page that
    // holds the first row of trabajos lies: a test damages it there.
    try {
      auto db = jet::Database::open(argv[2]);
      uint32_t page = 0;
      jet::scan_rows(*db, db->table("trabajos"), [&](const jet::RowLocation& loc) {
        if (page == 0) page = loc.data_page;
      });
      const uint64_t at = db->version() == jet::Version::Jet3 ? 8 : 12;
      std::printf("%llu\n", static_cast<unsigned long long>(page) * jet::pager_of(*db).page_size() + at);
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
