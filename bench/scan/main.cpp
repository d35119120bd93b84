// bench_scan: times a full scan of one table by our engine (decode only, and
// decode + format) beside mdb-export of the same table, each in its own
// process, and reports speed ratios and peak memory above an empty process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/scan/child_process.h"
#include "bench/scan/report.h"
#include "bench/scan/scan_work.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/storage/rc4.h"

namespace {

constexpr int kSkipped = 77;

void usage() {
  std::fprintf(
      stderr,
      "usage: bench_scan [--runs N] [--mdb-export PATH] [--skip-missing] [--encoded-twin TWIN] DB [TABLE]\n"
      "  TABLE defaults to the user table with the most rows.\n"
      "  --encoded-twin: also scans TWIN, DB's encoded twin (the same rows, every page\n"
      "    encoded), and reports its raw scan beside DB's.\n"
      "  --skip-missing: exit 77 (skipped) when DB does not exist.\n");
}

// Child side: `bench_scan --child raw|formatted|idle DB TABLE`.
int child_main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "idle") {
    bench::ScanStats st;
    st.peak_kib = bench::own_peak_rss_kib();
    std::fputs(bench::stats_line(st).c_str(), stderr);
    return 0;
  }
  if (mode == "decode" && argc == 5) {
    // The least an encoded scan adds: decoding as many pages as the scan
    // reads, and nothing else.
    const uint64_t pages = std::strtoull(argv[3], nullptr, 10);
    std::vector<uint8_t> page(std::strtoul(argv[4], nullptr, 10), 0x5A);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t n = 1; n <= pages; ++n) jet::apply_page_key(0xA7B773E0u, static_cast<uint32_t>(n), page);
    bench::ScanStats st;
    st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    st.checksum = page[7];
    std::fputs(bench::stats_line(st).c_str(), stderr);
    return 0;
  }
  if (argc != 5 || (mode != "raw" && mode != "formatted")) return 2;
  try {
    auto db = jet::Database::open(argv[3]);
    const jet::TableDef& t = db->table(argv[4]);
    bench::ScanStats st =
        bench::scan_table(*db, t, mode == "raw" ? bench::ScanMode::Raw : bench::ScanMode::Formatted, stdout);
    std::fflush(stdout);
    st.peak_kib = bench::own_peak_rss_kib();
    std::fputs(bench::stats_line(st).c_str(), stderr);
    return 0;
  } catch (const jet::Error& e) {
    std::fprintf(stderr, "bench_scan: %s\n", e.what());
    return 1;
  }
}

struct Options {
  int runs = 5;
  std::string mdb_export = "mdb-export";
  bool skip_missing = false;
  std::string twin;  // the encoded twin of db, or empty
  std::string db;
  std::string table;
};

bool parse(int argc, char** argv, Options& o) {
  std::vector<std::string> pos;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      o.runs = std::atoi(argv[++i]);
      if (o.runs < 1) return false;
    } else if (a == "--mdb-export" && i + 1 < argc) {
      o.mdb_export = argv[++i];
    } else if (a == "--encoded-twin" && i + 1 < argc) {
      o.twin = argv[++i];
    } else if (a == "--skip-missing") {
      o.skip_missing = true;
    } else if (a.starts_with("--")) {
      return false;
    } else {
      pos.push_back(a);
    }
  }
  if (pos.empty() || pos.size() > 2) return false;
  o.db = pos[0];
  if (pos.size() == 2) o.table = pos[1];
  return true;
}

// Picks the table and reads what the report says about the file. The
// database is closed again before any child starts.
bool describe(const Options& o, bench::ScanSubject& s) {
  try {
    auto db = jet::Database::open(o.db);
    std::string name = o.table;
    if (name.empty()) {
      uint32_t most = 0;
      for (const auto* e : db->catalog().user_tables()) {
        const jet::TableDef& t = db->table(e->name);
        if (name.empty() || t.row_count > most) {
          name = t.name;
          most = t.row_count;
        }
      }
      if (name.empty()) {
        std::fprintf(stderr, "bench_scan: %s has no user table\n", o.db.c_str());
        return false;
      }
    }
    s.table = db->table(name).name;
    s.format = db->format_name();
    s.page_size = jet::pager_of(*db).page_size();
    s.file_bytes = std::filesystem::file_size(o.db);
    return true;
  } catch (const jet::Error& e) {
    std::fprintf(stderr, "bench_scan: %s\n", e.what());
    return false;
  }
}

// Our children say their own peak (see own_peak_rss_kib); mdb-export's is its ru_maxrss.
void keep_best(bench::ReaderResult& r, const bench::ChildRun& c, bool first, long own_peak_kib = 0) {
  if (first || c.seconds < r.seconds) r.seconds = c.seconds;
  r.peak_rss_kib = std::max(r.peak_rss_kib, own_peak_kib > 0 ? own_peak_kib : c.max_rss_kib);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child_main(argc, argv);
  Options o;
  if (!parse(argc, argv, o)) {
    usage();
    return 2;
  }
  if (!std::filesystem::exists(o.db)) {
    std::fprintf(stderr, "bench_scan: %s does not exist%s\n", o.db.c_str(),
                 o.skip_missing ? ": skipped" : "");
    return o.skip_missing ? kSkipped : 1;
  }

  bench::ScanReport r;
  r.subject.file = o.db;
  r.subject.runs = o.runs;
  if (!describe(o, r.subject)) return 1;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string& table = r.subject.table;

  r.empty.name = "empty process";
  r.raw.name = "jet scan+decode (raw)";
  r.formatted.name = "jet scan+decode+format";
  const std::string exporter = bench::find_on_path(o.mdb_export);
  if (exporter.empty()) r.export_note = "not installed (" + o.mdb_export + "): no ratio";

  bench::ReaderResult twin{"jet scan+decode (raw), encoded twin"};
  double decode_seconds = -1;  // decoding the scan's pages alone
  bool have_stats = false;
  for (int run = 0; run < o.runs; ++run) {
    const bool first = run == 0;
    // Interleaved, so that a slow moment of the machine hits every reader alike.
    const bench::ChildRun idle = bench::run_child({self, "--child", "idle"});
    const auto idle_stats = bench::parse_stats_line(idle.diagnostics);
    if (!idle.ok || !idle_stats) {
      std::fprintf(stderr, "bench_scan: the empty child failed (%s): %s\n", idle.outcome.c_str(),
                   idle.diagnostics.c_str());
      return 1;
    }
    keep_best(r.empty, idle, first, idle_stats->peak_kib);
    if (!exporter.empty()) {
      const bench::ChildRun c = bench::run_child({exporter, o.db, table});
      if (!c.ok) {
        std::fprintf(stderr, "bench_scan: mdb-export failed (%s): %s\n", c.outcome.c_str(),
                     c.diagnostics.c_str());
        return 1;
      }
      if (!r.export_) r.export_ = bench::ReaderResult{"mdb-export (CSV)", c.seconds, -1, 0, 0};
      keep_best(*r.export_, c, first);
    }
    for (auto* target : {&r.raw, &r.formatted}) {
      const char* mode = target == &r.raw ? "raw" : "formatted";
      const bench::ChildRun c = bench::run_child({self, "--child", mode, o.db, table});
      const auto st = bench::parse_stats_line(c.diagnostics);
      if (!c.ok || !st) {
        std::fprintf(stderr, "bench_scan: the %s scan failed (%s): %s\n", mode, c.outcome.c_str(),
                     c.diagnostics.c_str());
        return 1;
      }
      // Every run of every mode must have seen the same rows.
      if (have_stats && (st->rows != r.subject.rows || st->pages != r.subject.data_pages)) {
        std::fprintf(stderr, "bench_scan: the %s scan saw %llu rows in %llu pages, another %llu in %llu\n",
                     mode, static_cast<unsigned long long>(st->rows),
                     static_cast<unsigned long long>(st->pages),
                     static_cast<unsigned long long>(r.subject.rows),
                     static_cast<unsigned long long>(r.subject.data_pages));
        return 1;
      }
      have_stats = true;
      r.subject.rows = st->rows;
      r.subject.data_pages = st->pages;
      r.subject.read_bytes = std::max(r.subject.read_bytes, st->read_bytes);
      keep_best(*target, c, first, st->peak_kib);
      if (first || st->seconds < target->scan_seconds) target->scan_seconds = st->seconds;
      target->out_bytes = st->out_bytes;
    }
    if (!o.twin.empty()) {
      // The encoded twin right after the plain raw scan: what decoding every
      // page costs, measured against the same scan in the same run.
      const bench::ChildRun c = bench::run_child({self, "--child", "raw", o.twin, table});
      const auto st = bench::parse_stats_line(c.diagnostics);
      if (!c.ok || !st || st->rows != r.subject.rows) {
        std::fprintf(stderr, "bench_scan: the encoded twin's scan failed or saw other rows (%s): %s\n",
                     c.outcome.c_str(), c.diagnostics.c_str());
        return 1;
      }
      keep_best(twin, c, first, st->peak_kib);
      if (first || st->seconds < twin.scan_seconds) twin.scan_seconds = st->seconds;
      const bench::ChildRun d = bench::run_child({self, "--child", "decode",
                                                  std::to_string(r.subject.read_bytes / r.subject.page_size),
                                                  std::to_string(r.subject.page_size)});
      const auto dst = bench::parse_stats_line(d.diagnostics);
      if (d.ok && dst && (first || dst->seconds < decode_seconds)) decode_seconds = dst->seconds;
    }
  }

  bench::print_report(stdout, r);
  std::printf(
      "  (peak: our children's own VmHWM, mdb-export's ru_maxrss; \"above empty\" subtracts the empty "
      "child's)\n");
  if (!o.twin.empty()) {
    std::printf("encoded twin %s: raw scan %.3f s against %.3f s plain, ratio %.2f (goal: at most 1.30)\n",
                o.twin.c_str(), twin.scan_seconds, r.raw.scan_seconds,
                twin.scan_seconds / r.raw.scan_seconds);
    std::printf("  floor: decoding the %llu pages the scan reads, alone, takes %.3f s: ratio at least %.2f\n",
                static_cast<unsigned long long>(r.subject.read_bytes / r.subject.page_size), decode_seconds,
                (r.raw.scan_seconds + decode_seconds) / r.raw.scan_seconds);
  }
  return 0;
}
