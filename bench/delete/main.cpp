// bench_delete: deletes rows spread over a large table with three indexes,
// beside one full scan of that table by the same engine in the same run.
// Each phase runs in its own child process, so that its peak memory can be
// read apart from the others'.
//
//   bench_delete [--rows N] [--every K] [--format jet3|jet4] [--dir D]
//
// Builds (in a temporary folder, or D) a table of N rows (default 1,000,000)
// with a primary key, a Long index and a Text index, then deletes every
// K-th row (default 10: 100,000 rows) and prints the times, their ratio and
// peak memory above an empty child.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "bench/support/child_phase.h"
#include "bench/support/trabajos_scan.h"
#include "jet/build/builder.h"
#include "jet/database.h"
#include "jet/database_inspect.h"

namespace fs = std::filesystem;

namespace {

using bench::Phase;

Phase in_child(const std::function<void()>& work) {
  return bench::in_child("bench_delete", work);
}

void build(const fs::path& file, jet::Version version, int64_t rows) {
  jet::BuildOptions opt;
  opt.version = version;
  opt.creation_date = 45000;
  jet::Builder b(file, opt);
  jet::TableDesign t;
  t.name = "trabajos";
  t.columns = {{"id", jet::ColumnType::Long, 0, true},      {"codcli", jet::ColumnType::Long},
               {"codtra", jet::ColumnType::Text, 10},       {"planing", jet::ColumnType::Long},
               {"descripcion", jet::ColumnType::Text, 100}, {"importe", jet::ColumnType::Currency}};
  t.indexes = {{"PrimaryKey", {{"id"}}, true}, {"codcli", {{"codcli"}}}, {"codtra", {{"codtra"}}}};
  auto id = b.add_table(t);
  std::vector<jet::Value> row(6);
  for (int64_t i = 0; i < rows; ++i) {
    row[0] = jet::Value::make_null(jet::ColumnType::Long);
    row[1] = jet::Value{jet::ColumnType::Long, false, (i * 7919) % 50000, 0, {}};
    row[2] = jet::Value{jet::ColumnType::Text, false, 0, 0, "T" + std::to_string((i * 31) % 997)};
    row[3] = jet::Value{jet::ColumnType::Long, false, i % 4, 0, {}};
    row[4] =
        jet::Value{jet::ColumnType::Text, false, 0, 0, "Revisión de la instalación " + std::to_string(i)};
    row[5] = jet::Value{jet::ColumnType::Currency, false, (i % 100000) * 100, 0, {}};
    b.add_row(id, row);
  }
  b.finish();
}

void remove_every(const fs::path& file, int every) {
  auto db = jet::Database::open(file, jet::OpenMode::SharedUpdate);
  const auto& t = db->table("trabajos");
  std::vector<jet::RowId> ids;
  size_t k = 0;
  jet::scan_rows(*db, t, [&](const jet::RowLocation& loc) {
    if (k++ % static_cast<size_t>(every) == 0) ids.push_back(loc.id);
  });
  for (auto id : ids) db->delete_row(t, id);
  db->end_writes();
}

}  // namespace

int main(int argc, char** argv) {
  int64_t rows = 1000000;
  int every = 10;
  jet::Version version = jet::Version::Jet4;
  fs::path dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "bench_delete: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--rows")
      rows = std::stoll(next());
    else if (a == "--every")
      every = std::max(1, std::stoi(next()));
    else if (a == "--format")
      version = next() == "jet3" ? jet::Version::Jet3 : jet::Version::Jet4;
    else if (a == "--dir")
      dir = next();
    else {
      std::cerr << "usage: bench_delete [--rows N] [--every K] [--format jet3|jet4] [--dir D]\n";
      return 2;
    }
  }
  const bool own_dir = dir.empty();
  if (own_dir) dir = fs::temp_directory_path() / ("bench-delete-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "trabajos.mdb";

  Phase empty = in_child([] {});
  Phase built = in_child([&] { build(file, version, rows); });
  if (!built.ok) return 1;
  Phase scanned = in_child([&] { bench::scan_trabajos(file); });
  Phase deleted = in_child([&] { remove_every(file, every); });
  Phase rescanned = in_child([&] { bench::scan_trabajos(file); });
  if (own_dir) fs::remove_all(dir);
  if (!scanned.ok || !deleted.ok || !rescanned.ok) return 1;

  const double removed = static_cast<double>((rows + every - 1) / every);
  std::printf("bench_delete: %s, %lld rows, 3 indexes, %.0f rows deleted (every %d)\n",
              version == jet::Version::Jet3 ? "Jet 3" : "Jet 4", static_cast<long long>(rows), removed,
              every);
  std::printf("  full scan        %8.3f s\n", scanned.seconds);
  std::printf("  deletions        %8.3f s  (%.1f us a row)\n", deleted.seconds,
              deleted.seconds / removed * 1e6);
  std::printf("  ratio            %8.2f x the scan (goal: at most 3)\n", deleted.seconds / scanned.seconds);
  std::printf("  peak memory      scan %+.1f MB, deletions %+.1f MB above an empty process\n",
              (scanned.max_rss_kb - empty.max_rss_kb) / 1024.0,
              (deleted.max_rss_kb - empty.max_rss_kb) / 1024.0);
  return 0;
}
