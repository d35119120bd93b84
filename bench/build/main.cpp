// bench_build: builds the client database with a trabajos table of N rows
// (1,000,000 by default) and its four indexes, and prints the build's wall
// time and peak memory beside those of a full scan of the result by our
// engine, measured in the same run. Goal: build <= 10x the scan; memory
// bounded (rows stream to the file; only index entries are kept).
// Each phase runs in a child process of its own, so that its peak resident
// set (ru_maxrss) is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/error.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "tools/mkclientes/clientes_db.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTimeGoal = 10.0;  // build time / scan time

struct Phase {
  bool ok = false;
  double seconds = 0;  // measured inside the child, around the work itself
  long peak_kib = 0;   // the child's ru_maxrss
  uint64_t count = 0;  // rows the work saw
};

// Runs `work` in a forked child; it returns a count, the child reports its
// own time through a pipe, the parent takes its peak memory from wait4.
Phase in_child(const std::function<uint64_t()>& work) {
  Phase p;
  int fds[2];
  if (pipe(fds) != 0) return p;
  const pid_t pid = fork();
  if (pid < 0) return p;
  if (pid == 0) {
    close(fds[0]);
    double out[2] = {0, 0};
    try {
      const auto start = std::chrono::steady_clock::now();
      out[1] = static_cast<double>(work());
      out[0] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (const jet::Error& e) {
      std::fprintf(stderr, "bench_build: %s\n", e.what());
      _exit(1);
    }
    if (write(fds[1], out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double in[2] = {0, 0};
  const bool got = read(fds[0], in, sizeof in) == static_cast<ssize_t>(sizeof in);
  close(fds[0]);
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) return p;
  p.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  p.seconds = in[0];
  p.count = static_cast<uint64_t>(in[1]);
  p.peak_kib = ru.ru_maxrss;
  return p;
}

// A full scan of the table, decoding every column of every row.
uint64_t scan(const fs::path& db_path, const char* table) {
  auto db = jet::Database::open(db_path);
  const jet::TableDef& t = db->table(table);
  jet::RowDecoder dec(jet::pager_of(*db), t);
  jet::TableScan s(jet::pager_of(*db), t);
  std::vector<jet::Value> row;
  uint64_t rows = 0, fold = 0;
  while (s.next()) {
    dec.decode(s.current().bytes, s.current().data_page, row);
    for (const auto& v : row) fold += static_cast<uint64_t>(v.i) + v.s.size();
    ++rows;
  }
  if (fold == 42) std::fputc(' ', stderr);  // keeps the decoding from being optimised away
  return rows;
}

void usage() {
  std::fprintf(stderr, "usage: bench_build [--rows N] [--format jet3|jet4] [--runs R] [--keep FILE]\n");
}

double mib(long kib) {
  return static_cast<double>(kib) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  mkclientes::Options o;
  o.jobs = 1000000;
  int runs = 3;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) {
      o.jobs = std::atoi(argv[++i]);
    } else if (a == "--format" && i + 1 < argc) {
      const std::string f = argv[++i];
      if (f != "jet3" && f != "jet4") return usage(), 2;
      o.version = f == "jet3" ? jet::Version::Jet3 : jet::Version::Jet4;
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else {
      usage();
      return 2;
    }
  }
  if (o.jobs < 1 || runs < 1) return usage(), 2;
  o.clients = std::max(1, o.jobs / 100);
  o.seed = 1;

  const fs::path dir = fs::temp_directory_path() / ("bench_build_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path db = keep.empty() ? dir / "clientes.mdb" : fs::path(keep);

  const Phase idle = in_child([] { return uint64_t{0}; });
  Phase build;
  for (int r = 0; r < runs; ++r) {
    const Phase b = in_child([&] {
      const mkclientes::Summary s = mkclientes::build_clientes(db, o);
      return static_cast<uint64_t>(s.jobs);
    });
    if (!b.ok) {
      std::fprintf(stderr, "bench_build: the build failed\n");
      fs::remove_all(dir);
      return 1;
    }
    if (r == 0 || b.seconds < build.seconds) build.seconds = b.seconds;
    build.peak_kib = std::max(build.peak_kib, b.peak_kib);
    build.count = b.count;
  }
  Phase sc;
  for (int r = 0; r < runs; ++r) {
    const Phase s = in_child([&] { return scan(db, "trabajos"); });
    if (!s.ok || s.count != static_cast<uint64_t>(o.jobs)) {
      std::fprintf(stderr, "bench_build: the scan failed or saw %llu rows\n",
                   static_cast<unsigned long long>(s.count));
      fs::remove_all(dir);
      return 1;
    }
    if (r == 0 || s.seconds < sc.seconds) sc.seconds = s.seconds;
    sc.peak_kib = std::max(sc.peak_kib, s.peak_kib);
    sc.count = s.count;
  }
  const uint64_t bytes = fs::file_size(db);
  const double ratio = build.seconds / sc.seconds;
  const long build_above = build.peak_kib - idle.peak_kib;

  std::printf(
      "bench_build: trabajos of %d rows and clientes of %d (%s), indexes PrimaryKey, codcli, codtra, "
      "codclicodtra\n",
      o.jobs, o.clients, o.version == jet::Version::Jet3 ? "Jet 3" : "Jet 4");
  std::printf("  file          %10.1f MiB\n", static_cast<double>(bytes) / (1024.0 * 1024.0));
  std::printf("  build         %10.3f s  %10.0f rows/s  peak %7.1f MiB (%.1f above an empty process)\n",
              build.seconds, static_cast<double>(o.jobs + o.clients) / build.seconds, mib(build.peak_kib),
              mib(build_above));
  std::printf("  scan trabajos %10.3f s  %10.0f rows/s  peak %7.1f MiB\n", sc.seconds,
              static_cast<double>(sc.count) / sc.seconds, mib(sc.peak_kib));
  std::printf("  build / scan  %10.2f x  (goal <= %.0f: %s)\n", ratio, kTimeGoal,
              ratio <= kTimeGoal ? "met" : "MISSED");
  std::printf(
      "  build memory  %10.1f bytes a row above an empty process (index entries; rows stream to the file)\n",
      static_cast<double>(build_above) * 1024.0 / static_cast<double>(o.jobs + o.clients));
  std::printf("  (best of %d runs each; times inside the child around the work, peaks from ru_maxrss)\n",
              runs);
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
