// bench_query: three statements of the query language on a large client
// database, each beside one full scan of the tables it reads, measured in
// the same run by the same engine:
//   - a GROUP BY codcli with Count and Sum over trabajos;
//   - the join of clientes and trabajos with a function in its WHERE;
//   - trabajos and clientes twice, joined with commas and WHERE equalities;
//   - an IN (SELECT ...) over clientes picking rows of trabajos.
// Every row of each result is read. Each phase runs in its own child
// process (peak memory apart), R times in turn, the fastest of each kept.
//
//   bench_query [--jobs N] [--clients C] [--runs R] [--dir D]
//
// Defaults: 1,000,000 jobs, 100,000 clients, Jet 4, 3 runs. Prints each
// statement's time over its scan (limit: at most 2).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/child_phase.h"
#include "bench/support/settle.h"
#include "bench/support/trabajos_scan.h"
#include "jet/database.h"
#include "tools/mkclientes/clientes_db.h"

namespace fs = std::filesystem;

namespace {

constexpr double kLimit = 2.0;

// Runs the statement and reads every field of every row.
void run_query(const fs::path& file, const std::string& sql) {
  auto db = jet::Database::open(file);
  auto rs = db->open_recordset(sql);
  int64_t n = 0;
  for (rs->move_first(); !rs->eof(); rs->move_next()) {
    for (size_t i = 0; i < rs->fields().size(); ++i) (void)rs->field(i);
    ++n;
  }
  if (n == 0) throw std::runtime_error("no rows: " + sql);
}

struct Statement {
  const char* what;
  std::string sql;
  std::vector<std::string> tables;  // what it reads, for its baseline
};

}  // namespace

int main(int argc, char** argv) {
  int jobs = 1000000, clients = 100000, runs = 3;
  fs::path dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "bench_query: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--jobs")
      jobs = std::stoi(value());
    else if (a == "--clients")
      clients = std::stoi(value());
    else if (a == "--runs")
      runs = std::max(1, std::stoi(value()));
    else if (a == "--dir")
      dir = value();
    else {
      std::cerr << "usage: bench_query [--jobs N] [--clients C] [--runs R] [--dir D]\n";
      return 2;
    }
  }
  const bool temporary = dir.empty();
  if (temporary) dir = fs::temp_directory_path() / ("bench_query_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / "clientes.mdb";
  mkclientes::Options o;
  o.clients = std::min(clients, std::max(1, jobs));
  o.jobs = jobs;
  mkclientes::build_clientes(path, o);
  bench::settle(path);
  std::printf("bench_query: %d jobs, %d clients, Jet 4\n", jobs, o.clients);

  const std::vector<Statement> statements = {
      {"GROUP BY codcli, Count, Sum",
       "SELECT codcli, Count(*) AS n, Sum(importe) AS total FROM trabajos GROUP BY codcli",
       {"trabajos"}},
      {"join, function in WHERE",
       "SELECT clientes.CLICOD, clientes.clies, trabajos.codtra FROM clientes INNER JOIN trabajos ON "
       "clientes.CLICOD = trabajos.codcli WHERE Left(trabajos.codtra, 1) = 'R'",
       {"clientes", "trabajos"}},
      {"three tables with commas",
       "SELECT t.id, t.codtra, c.nombre, c.clies, o.nombre FROM trabajos AS t, clientes AS c, clientes AS o "
       "WHERE t.codcli = c.CLICOD AND o.CLICOD = c.CLICOD",
       {"trabajos", "clientes", "clientes"}},
      {"IN (SELECT ...)",
       "SELECT id, codtra FROM trabajos WHERE codcli IN (SELECT CLICOD FROM clientes WHERE clies = 'B')",
       {"clientes", "trabajos"}},
  };
  int rc = 0;
  const bench::Phase empty = bench::in_child("bench_query", [] {});
  for (const auto& st : statements) {
    bench::Phase s, q;
    for (int r = 0; r < runs && (r == 0 || (s.ok && q.ok)); ++r) {
      const bench::Phase sr = bench::in_child("bench_query", [&] { bench::scan_tables(path, st.tables); });
      const bench::Phase qr = bench::in_child("bench_query", [&] { run_query(path, st.sql); });
      for (auto [best, run] : {std::pair<bench::Phase*, const bench::Phase*>{&s, &sr}, {&q, &qr}}) {
        if (r == 0 || run->seconds < best->seconds) best->seconds = run->seconds;
        best->max_rss_kb = std::max(best->max_rss_kb, run->max_rss_kb);
        best->ok = (r == 0 || best->ok) && run->ok;
      }
    }
    if (!s.ok || !q.ok) {
      std::printf("  %-28s a phase failed\n", st.what);
      rc = 1;
      continue;
    }
    const double ratio = q.seconds / s.seconds;
    std::printf(
        "  %-28s scan %.3f s (peak +%ld KB) | query %.3f s (peak +%ld KB) | query/scan %.2f (limit <= "
        "%.0f)%s\n",
        st.what, s.seconds, s.max_rss_kb - empty.max_rss_kb, q.seconds, q.max_rss_kb - empty.max_rss_kb,
        ratio, kLimit, ratio <= kLimit ? "" : "  ABOVE LIMIT");
  }
  if (temporary) fs::remove_all(dir);
  return rc;
}
