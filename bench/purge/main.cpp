// bench_purge: the purge as the program runs it (the window's logic on a
// headless platform over the real engine: start-up, then a click on
// "Borrar"), on generated client databases, beside one full scan of
// trabajos and TrabaCLI3 by the same engine in the same run. Goals: the
// click costs at most 1.5x that scan, reads at most 1.5x the file's size
// and writes at most 0.5x (the bytes, writes and flushes of the click are
// counted by the file layer: jet::file_counts()); its peak memory stays
// within 64 MiB above an empty process plus what the walked rows need.
// Beside the click it prints its cost per walked row and its floor: one
// sequential read of the file, the pages the click changed written once,
// three flushes (what no purge of these rows can go below).
//
//   bench_purge [--jobs N] [--walk W] [--clients C] [--format jet3|jet4|both]
//               [--indexes on|off|both] [--query-as-table] [--runs R] [--dir D]
//   bench_purge --db FILE [--runs R] [--dir D]
//   either form with [--sort-order N]
//
// With --db, FILE (a client database made elsewhere, e.g. by mkclientes)
// is purged instead of a database built here, so that other measurements
// can be set beside these on the very same file; it is copied, never
// written.
// With --sort-order N, the same data is purged in General and in sort order
// N (mkclientes --sort-order: the order's own keys, General ones standing in
// for an order whose keys the engine does not know; a --db file is marked as
// written in N, its keys left as they are), and the click in N is printed
// beside the General one.
// Defaults: 1,000,000 jobs, about 100,000 rows to walk, a client for every
// ten jobs, both formats, with and without the indexes of trabajos, 3 runs.
// Each phase (build, scan, the click's walk alone without deleting, purge,
// and an empty process for the baseline)
// runs in a child process of its own; times are taken inside the child
// around the work, peak memory from the kernel (ru_maxrss, and VmHWM reset
// before the click so that the click's own peak is seen apart from
// start-up's). The database is built once; each run scans it and purges a
// fresh copy of it, scan and purge one after the other, and the fastest
// scan and the fastest purge are kept (a shared machine disturbs single
// runs of a second or two by tens of percent), with the highest peaks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/settle.h"
#include "jet/database_inspect.h"
#include "jet/storage/file.h"
#include "jobs/jet_engine.h"
#include "jobs/purge.h"
#include "shell/main_window.h"
#include "shell/platform.h"
#include "tools/mkclientes/clientes_db.h"
#include "tools/mkclientes/sort_order_mark.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTimeGoal = 1.5;      // click / scan
constexpr double kReadGoal = 1.5;      // bytes the click reads / the file's size
constexpr double kWriteGoal = 0.5;     // bytes the click writes / the file's size
constexpr double kMemoryGoalMiB = 64;  // above an empty process, besides the walked rows
// What a walked row needs while Data1 holds the purge selection: the four
// values of a client-job row as a record set keeps them, and its row vector.
constexpr double kWalkedRowBytes = 4 * sizeof(jet::Value) + sizeof(std::vector<jet::Value>) + 16;

using Figures = std::array<double, 12>;

struct Phase {
  bool ok = false;
  Figures f{};           // what the child reported
  long max_rss_kib = 0;  // the child's ru_maxrss
};

// Runs `work` in a forked child, which reports its figures through a pipe.
Phase in_child(const std::function<Figures()>& work) {
  Phase p;
  int fds[2];
  if (pipe(fds) != 0) return p;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return p;
  if (pid == 0) {
    close(fds[0]);
    Figures out{};
    try {
      out = work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_purge: %s\n", e.what());
      _exit(1);
    }
    if (write(fds[1], out.data(), sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  const bool got = read(fds[0], p.f.data(), sizeof p.f) == static_cast<ssize_t>(sizeof p.f);
  close(fds[0]);
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) return p;
  p.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  p.max_rss_kib = ru.ru_maxrss;
  return p;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS"); 0 when unknown.
double status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1);
  return 0;
}

// Starts the peak resident set afresh from the current one.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// One full scan of trabajos (every column of every row decoded) and one
// walk over TrabaCLI3 reading the four fields of every row.
Figures scan(const fs::path& file) {
  const auto start = std::chrono::steady_clock::now();
  auto db = jet::Database::open(file);
  const jet::TableDef& t = db->table("trabajos");
  uint64_t jobs = 0, fold = 0;
  db->read_rows(t, [&](const std::vector<jet::Value>& row) {
    for (const auto& v : row) fold += static_cast<uint64_t>(v.i) + v.s.size();
    ++jobs;
  });
  auto rs = db->open_recordset("TrabaCLI3");
  uint64_t client_jobs = 0;
  for (; !rs->eof(); rs->move_next()) {
    for (const char* f : {"CLICOD", "clies", "codtra", "planing"}) {
      const jet::Value& v = rs->field(f);
      fold += static_cast<uint64_t>(v.i) + v.s.size();
    }
    ++client_jobs;
  }
  if (fold == 42) std::fputc(' ', stderr);  // keeps the decoding from being optimised away
  return {seconds_since(start), static_cast<double>(jobs), static_cast<double>(client_jobs)};
}

// The program's platform without a screen: the folder of the database, the
// message boxes kept, the end of the program as an exception.
class BenchPlatform : public shell::Platform {
 public:
  explicit BenchPlatform(std::string folder) : folder_(std::move(folder)) {}
  std::vector<std::string> messages;
  std::string ProgramFolder() override { return folder_; }
  void MsgBox(std::string_view text) override { messages.emplace_back(text); }
  [[noreturn]] void End() override { throw std::runtime_error("the program ended: " + messages.back()); }

 private:
  std::string folder_;
};

// Start-up, then one click on "Borrar".
Figures purge(const std::string& folder) {
  BenchPlatform platform(folder);
  jobs::JetEngine engine;
  auto start = std::chrono::steady_clock::now();
  shell::Marlovent window(platform, engine, shell::product_job_handlers());
  window.Form_Load();
  const double startup = seconds_since(start);
  const double startup_peak = status_kib("VmHWM");
  const double before_click = status_kib("VmRSS");
  reset_peak();
  const jet::FileCounts io_before = jet::file_counts();
  start = std::chrono::steady_clock::now();
  window.dispatch(&shell::Marlovent::Command1_Click);
  const double click = seconds_since(start);
  const jet::FileCounts io = jet::file_counts();
  const double click_peak = status_kib("VmHWM");
  if (platform.messages.size() != 1) throw std::runtime_error("the click showed no single message");
  const std::string& m = platform.messages[0];
  if (m.find(" trabajos borrados") == std::string::npos) throw std::runtime_error("the click said: " + m);
  auto d = [](uint64_t after, uint64_t before) { return static_cast<double>(after - before); };
  return {startup,
          click,
          startup_peak,
          before_click,
          click_peak,
          std::atof(m.c_str()),
          d(io.read_bytes, io_before.read_bytes),
          d(io.reads, io_before.reads),
          d(io.written_bytes, io_before.written_bytes),
          d(io.writes, io_before.writes),
          d(io.syncs, io_before.syncs)};
}

// The floor of the click: start-up, then the click's walk as
// Command1_Click makes it (the purge selection, its first and last rows,
// every row with the job view it reselects) without deleting anything.
Figures walk(const std::string& folder) {
  BenchPlatform platform(folder);
  jobs::JetEngine engine;
  shell::Marlovent window(platform, engine, shell::product_job_handlers());
  window.Form_Load();
  const jet::FileCounts io_before = jet::file_counts();
  const auto start = std::chrono::steady_clock::now();
  const jobs::Controls& w = window.controls();
  w.Data1.SetRecordSource(jobs::Selection{std::string(jobs::kPurgeSelection)});
  w.Data1.Refresh();
  w.Data1.Recordset().MoveFirst();
  w.Data1.Recordset().MoveLast();
  w.Data1.Recordset().MoveFirst();
  double jobs_seen = 0;
  while (!w.Data1.Recordset().Eof()) {
    if (!(w.Data2.Recordset().Eof() && w.Data2.Recordset().Bof())) ++jobs_seen;
    w.Data1.Recordset().MoveNext();
  }
  const double seconds = seconds_since(start);
  const jet::FileCounts io = jet::file_counts();
  return {seconds, jobs_seen, static_cast<double>(io.read_bytes - io_before.read_bytes)};
}

double mib(double kib) {
  return kib / 1024.0;
}

struct Variant {
  jet::Version version;
  bool indexes;
};

// The click's figures for one file, as measured by measure().
struct Measured {
  Phase scanned, purged, walked_only, floor;
  double file_bytes = 0;
  size_t changed_pages = 0;
};

// The pages whose bytes differ between two files of the same page size.
std::vector<uint32_t> changed_pages(const fs::path& a, const fs::path& b, size_t page_size) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> pa(page_size), pb(page_size);
  std::vector<uint32_t> out;
  for (uint32_t n = 0;; ++n) {
    fa.read(pa.data(), static_cast<std::streamsize>(page_size));
    fb.read(pb.data(), static_cast<std::streamsize>(page_size));
    if (fa.gcount() == 0 && fb.gcount() == 0) break;
    if (fa.gcount() != fb.gcount() || pa != pb) out.push_back(n);
    if (!fa || !fb) break;
  }
  return out;
}

// The floor of a click that changes `pages` of `file`: one sequential read
// of the whole file (from the page cache, as the click finds it), then each
// of those pages written once, as `purged` has it, in ascending order, with
// three flushes (after each third). Done on `scratch`, a copy of `file`.
Figures floor_of(const fs::path& file, const fs::path& purged, const fs::path& scratch,
                 const std::vector<uint32_t>& pages, size_t page_size) {
  std::vector<uint8_t> images(pages.size() * page_size);
  {
    std::ifstream in(purged, std::ios::binary);
    for (size_t i = 0; i < pages.size(); ++i) {
      in.seekg(static_cast<std::streamoff>(uint64_t{pages[i]} * page_size));
      in.read(reinterpret_cast<char*>(images.data() + i * page_size),
              static_cast<std::streamsize>(page_size));
    }
  }
  fs::copy_file(file, scratch, fs::copy_options::overwrite_existing);
  bench::settle(scratch);
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(scratch.c_str(), O_RDWR);
  if (fd < 0) throw std::runtime_error("cannot open " + scratch.string());
  std::vector<uint8_t> buffer(1u << 20);
  uint64_t fold = 0;
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, buffer.data(), buffer.size(), at);
    if (got <= 0) break;
    fold += buffer[static_cast<size_t>(got) - 1];
    at += got;
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto at = static_cast<off_t>(uint64_t{pages[i]} * page_size);
    if (pwrite(fd, images.data() + i * page_size, page_size, at) != static_cast<ssize_t>(page_size))
      throw std::runtime_error("cannot write " + scratch.string());
    if ((i + 1) * 3 / std::max<size_t>(pages.size(), 1) != i * 3 / std::max<size_t>(pages.size(), 1) &&
        i + 1 < pages.size())
      fsync(fd);
  }
  fsync(fd);
  close(fd);
  const double seconds = seconds_since(start);
  if (fold == 42) std::fputc(' ', stderr);
  return {seconds};
}

// Scans, walks and purges `file` `runs` times, each purge on a fresh copy of
// it; the fastest times and the highest peaks are kept.
bool measure(const fs::path& dir, const fs::path& file, const std::string& folder, int runs, Measured& m) {
  m.file_bytes = static_cast<double>(fs::file_size(file));
  const fs::path pristine = dir / "clientes-as-built.mdb";
  fs::copy_file(file, pristine, fs::copy_options::overwrite_existing);
  bench::settle(file);
  bench::settle(pristine);
  Phase& scanned = m.scanned;
  Phase& purged = m.purged;
  Phase& walked_only = m.walked_only;
  bool ok = true;
  for (int r = 0; r < runs && ok; ++r) {
    if (r > 0) {
      fs::copy_file(pristine, file, fs::copy_options::overwrite_existing);
      bench::settle(file);
    }
    const Phase s = in_child([&] { return scan(file); });
    const Phase wk = in_child([&] { return walk(folder); });
    const Phase p = in_child([&] { return purge(folder); });
    if (!s.ok || !p.ok || !wk.ok) {
      ok = false;
      break;
    }
    if (r == 0 || s.f[0] < scanned.f[0]) scanned.f = s.f;
    if (r == 0 || wk.f[0] < walked_only.f[0]) walked_only.f = wk.f;
    scanned.max_rss_kib = std::max(scanned.max_rss_kib, s.max_rss_kib);
    if (r == 0 || p.f[1] < purged.f[1]) {
      purged.f[0] = p.f[0];
      purged.f[1] = p.f[1];
      purged.f[5] = p.f[5];
      for (size_t k = 6; k <= 10; ++k) purged.f[k] = p.f[k];
    }
    for (size_t k : {2, 3, 4}) purged.f[k] = std::max(purged.f[k], p.f[k]);
  }
  if (ok) {
    // `file` is the last purge's result.
    const size_t page_size = jet::pager_of(*jet::Database::open(pristine)).page_size();
    const std::vector<uint32_t> pages = changed_pages(pristine, file, page_size);
    m.changed_pages = pages.size();
    const fs::path scratch = dir / "floor.mdb";
    for (int r = 0; r < runs && ok; ++r) {
      const Phase fl = in_child([&] { return floor_of(pristine, file, scratch, pages, page_size); });
      ok = fl.ok;
      if (ok && (r == 0 || fl.f[0] < m.floor.f[0])) m.floor.f = fl.f;
    }
    fs::remove(scratch);
  }
  fs::remove(pristine);
  return ok;
}

// The name of a sort order for the report.
std::string order_name(uint16_t lcid) {
  switch (lcid) {
    case 0:
    case 1033:
      return "General (1033)";
    case 3082:
      return "Spanish Modern (3082)";
    case 1034:
      return "Spanish Traditional (1034)";
    default:
      return "sort order " + std::to_string(lcid);
  }
}

// Measures the variant's file in each order of `orders` (0: General): built
// by mkclientes in that order (the same data, each order's own keys, General
// ones standing in for an order whose keys the engine does not know), or,
// for a given file, a copy of it marked as written in that order (its keys
// left as they are).
bool run_variant(const fs::path& dir, mkclientes::Options o, const Variant& v, int runs, const Phase& empty,
                 const fs::path& given, const std::vector<uint16_t>& orders) {
  o.version = v.version;
  o.job_indexes = v.indexes;
  // Client statuses are inactive three times in ten, so this share of
  // pending jobs gives about the rows to walk asked for.
  const fs::path folder = dir / "programa";
  const fs::path file = dir / "programa\\clientes.mdb";  // the name the program forms off Windows
  bool ok = true;
  double general_click = 0;
  for (uint16_t order : orders) {
    Phase built;
    if (!given.empty()) {
      // Walked rows and deletions are known only from the click's report.
      fs::copy_file(given, file, fs::copy_options::overwrite_existing);
      fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
      if (order != 0) mkclientes::mark_sort_order(file, order);
      built.ok = true;
      built.f = {0, -1, -1, -1};
    } else {
      o.sort_order = order == 0 ? 1033 : order;
      built = in_child([&] {
        const auto start = std::chrono::steady_clock::now();
        const mkclientes::Summary s = mkclientes::build_clientes(file, o);
        return Figures{seconds_since(start), static_cast<double>(s.pending_inactive_jet_ci),
                       static_cast<double>(s.expected_deleted), static_cast<double>(s.trabacli3_rows)};
      });
    }
    if (!built.ok) return false;
    Measured m;
    const bool measured = measure(dir, file, folder.string(), runs, m);
    fs::remove(file);
    if (!measured) {
      ok = false;
      break;
    }
    const Phase& scanned = m.scanned;
    const Phase& purged = m.purged;
    const Phase& walked_only = m.walked_only;
    const double file_bytes = m.file_bytes;

    const double deleted = purged.f[5];
    const double walked = given.empty() ? built.f[1] : deleted,
                 expected = given.empty() ? built.f[2] : deleted;
    const double scan_s = scanned.f[0], startup_s = purged.f[0], click_s = purged.f[1];
    const double click_above = mib(purged.f[4]) - mib(static_cast<double>(empty.max_rss_kib));
    const double walked_need = walked * kWalkedRowBytes / (1024.0 * 1024.0);
    const double ratio = click_s / scan_s;
    const bool memory_met = click_above <= kMemoryGoalMiB + walked_need;
    const std::string in_order = orders.size() > 1 ? ", in " + order_name(order) : "";
    if (given.empty())
      std::printf(
          "bench_purge: %s, trabajos %s: %d jobs, %d clients, TrabaCLI3 a %s of %.0f rows; %.0f rows "
          "walked%s\n",
          v.version == jet::Version::Jet3 ? "Jet 3" : "Jet 4",
          v.indexes ? "with its indexes (PrimaryKey, codcli, codtra, codclicodtra)" : "without indexes",
          o.jobs, o.clients, o.query_as_table ? "table" : "saved query", built.f[3], walked,
          in_order.c_str());
    else
      std::printf("bench_purge: %s, %s; %.0f rows walked%s\n",
                  v.version == jet::Version::Jet3 ? "Jet 3" : "Jet 4", given.string().c_str(), walked,
                  in_order.c_str());
    std::printf("  fastest of %d runs (scan, and purge of a fresh copy, in turn)\n", runs);
    std::printf("  scan of trabajos and TrabaCLI3  %8.3f s  (%.0f + %.0f rows)\n", scan_s, scanned.f[1],
                scanned.f[2]);
    std::printf("  start-up (Form_Load)            %8.3f s\n", startup_s);
    std::printf(
        "  click on Borrar (the purge)     %8.3f s  %.0f deleted (expected %.0f), %.1f us a walked row\n",
        click_s, deleted, expected, click_s / std::max(1.0, walked) * 1e6);
    std::printf(
        "  the click's walk alone           %8.3f s  (no deletions: %.0f jobs seen, %.1f MiB read), %.2f x "
        "the scan\n",
        walked_only.f[0], walked_only.f[1], mib(walked_only.f[2] / 1024.0), walked_only.f[0] / scan_s);
    std::printf(
        "  click / scan                    %8.2f x  (goal <= %.1f: %s); start-up + click / scan %.2f x\n",
        ratio, kTimeGoal, ratio <= kTimeGoal ? "met" : "MISSED", (startup_s + click_s) / scan_s);
    std::printf(
        "  the floor                       %8.3f s  (one read of the file, the %zu pages that change written "
        "once, 3 flushes): %.2f x the scan; click / floor %.2f x\n",
        m.floor.f[0], m.changed_pages, m.floor.f[0] / scan_s, click_s / m.floor.f[0]);
    std::printf(
        "  peak memory above an empty process: click %.1f MiB (goal <= %.0f + %.1f for the walked rows: %s), "
        "start-up %.1f MiB, scan %.1f MiB; %.1f MiB resident when the click began\n",
        click_above, kMemoryGoalMiB, walked_need, memory_met ? "met" : "MISSED",
        mib(purged.f[2]) - mib(static_cast<double>(empty.max_rss_kib)),
        mib(static_cast<double>(scanned.max_rss_kib - empty.max_rss_kib)),
        mib(purged.f[3]) - mib(static_cast<double>(empty.max_rss_kib)));
    std::printf(
        "  the click's file I/O: %.1f MiB read in %.0f reads (%.2f x the file), %.1f MiB written in %.0f "
        "writes "
        "(%.2f x the file), %.0f flushes; the file %.1f MiB (goals: read <= %.1f x: %s, written <= %.1f x: "
        "%s)\n",
        mib(purged.f[6] / 1024.0), purged.f[7], purged.f[6] / file_bytes, mib(purged.f[8] / 1024.0),
        purged.f[9], purged.f[8] / file_bytes, purged.f[10], mib(file_bytes / 1024.0), kReadGoal,
        purged.f[6] / file_bytes <= kReadGoal ? "met" : "MISSED", kWriteGoal,
        purged.f[8] / file_bytes <= kWriteGoal ? "met" : "MISSED");
    if (order == 0)
      general_click = click_s;
    else
      std::printf("  click in %s / in General      %8.2f x\n", order_name(order).c_str(),
                  click_s / general_click);
    if (deleted != expected) {
      std::fprintf(stderr, "bench_purge: the purge deleted %.0f jobs, the database was made for %.0f\n",
                   deleted, expected);
      ok = false;
    }
  }
  return ok;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_purge [--jobs N] [--walk W] [--clients C] [--format jet3|jet4|both] "
               "[--indexes on|off|both] [--query-as-table] [--runs R] [--dir D] [--sort-order N]\n"
               "       bench_purge --db FILE [--runs R] [--dir D] [--sort-order N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  mkclientes::Options o;
  o.jobs = 1000000;
  o.clients = 0;
  long walk = 100000;
  int runs = 3;
  std::vector<jet::Version> versions = {jet::Version::Jet4, jet::Version::Jet3};
  std::vector<bool> indexes = {true, false};
  fs::path dir, given;
  std::vector<uint16_t> orders = {0};  // 0: as built
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--jobs" && more) {
      o.jobs = std::atoi(argv[++i]);
    } else if (a == "--walk" && more) {
      walk = std::atol(argv[++i]);
    } else if (a == "--clients" && more) {
      o.clients = std::atoi(argv[++i]);
    } else if (a == "--format" && more) {
      const std::string f = argv[++i];
      if (f == "jet3")
        versions = {jet::Version::Jet3};
      else if (f == "jet4")
        versions = {jet::Version::Jet4};
      else if (f != "both")
        return usage();
    } else if (a == "--indexes" && more) {
      const std::string f = argv[++i];
      if (f == "on")
        indexes = {true};
      else if (f == "off")
        indexes = {false};
      else if (f != "both")
        return usage();
    } else if (a == "--query-as-table") {
      o.query_as_table = true;
    } else if (a == "--runs" && more) {
      runs = std::atoi(argv[++i]);
    } else if (a == "--dir" && more) {
      dir = argv[++i];
    } else if (a == "--sort-order" && more) {
      const long n = std::atol(argv[++i]);
      if (n <= 0 || n > 0xFFFF) return usage();
      if (n != 1033) orders.push_back(static_cast<uint16_t>(n));
    } else if (a == "--db" && more) {
      given = fs::absolute(argv[++i]);
    } else {
      return usage();
    }
  }
  if (o.jobs < 1 || walk < 0 || runs < 1) return usage();
  if (o.clients <= 0) o.clients = std::max(1, o.jobs / 10);
  // Three clients in ten are inactive (mkclientes), so the walk is about
  // 30% of the pending jobs.
  o.pending_percent = static_cast<int>(std::clamp<double>(
      static_cast<double>(walk) * 100.0 / (0.3 * static_cast<double>(o.jobs)) + 0.5, 0.0, 98.0));
  const bool own_dir = dir.empty();
  if (own_dir) dir = fs::temp_directory_path() / ("bench-purge-" + std::to_string(getpid()));
  fs::create_directories(dir);

  const Phase empty = in_child([] { return Figures{}; });
  bool ok = empty.ok;
  if (!given.empty()) {
    const jet::Version v = jet::Database::open(given)->version();
    ok = run_variant(dir, o, {v, true}, runs, empty, given, orders) && ok;
  } else {
    for (jet::Version v : versions)
      for (bool ix : indexes) ok = run_variant(dir, o, {v, ix}, runs, empty, given, orders) && ok;
  }
  if (own_dir) fs::remove_all(dir);
  return ok ? 0 : 1;
}
