// bench_lookup: equality lookups as the job follow-up makes them
// ("select * from trabajos where planing = 0 and codcli = [c] and codtra =
// [t]", one record set per lookup), on a large trabajos with and without
// file indexes, beside one full scan of that table by the same engine in
// the same run. Each phase runs in its own child process, so that its peak
// memory can be read apart from the others'.
//
//   bench_lookup [--rows N] [--lookups M] [--format jet3|jet4] [--runs R] [--dir D]
//
// Defaults: 1,000,000 rows, 100,000 lookups, Jet 4, 3 runs, a temporary
// folder. The scan and the lookups each run R times, in turn, each time in
// a fresh child, and the fastest of each is kept, since a shared machine
// disturbs single runs of a second or two by tens of percent. Prints the
// times, the ratio lookups / scan (limit: at most 3), peak memory above an
// empty child, and the spread of the ratio within each run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench/support/child_phase.h"
#include "bench/support/settle.h"
#include "bench/support/trabajos_scan.h"
#include "jet/builder/builder.h"
#include "jet/database.h"

namespace fs = std::filesystem;

namespace {

// Lookups may cost at most this many times one scan of the table: they are
// kept simple rather than as fast as they could be.
constexpr double kLimit = 3.0;

using bench::Phase;

Phase in_child(const std::function<void()>& work) {
  return bench::in_child("bench_lookup", work);
}

// A small deterministic generator (the same file on every machine).
struct Random {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  int64_t range(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
};

const char* const kCodes[] = {"REP", "REV", "MANT", "PINT", "ELEC", "CALD", "FONT", "OBRA", "INST", "AVERÍA"};

struct Key {
  int32_t client;
  std::string code;
};

// trabajos with `rows` rows: 100,000 clients, ten job codes, a third pending.
// Every client/code pair asked for later exists.
std::vector<Key> build(const fs::path& path, jet::Version version, int64_t rows, bool indexes,
                       int64_t lookups) {
  jet::Builder b(path, {version, 44000});
  jet::TableDesign spec{"trabajos",
                        {{"id", jet::ColumnType::Long, 0, true},
                         {"codcli", jet::ColumnType::Long},
                         {"codtra", jet::ColumnType::Text, 10},
                         {"planing", jet::ColumnType::Long},
                         {"descripcion", jet::ColumnType::Text, 100},
                         {"importe", jet::ColumnType::Currency}},
                        {}};
  if (indexes)
    spec.indexes = {
        {"PrimaryKey", {{"id"}}, true}, {"codcli", {{"codcli"}}}, {"codclicodtra", {{"codcli"}, {"codtra"}}}};
  const auto t = b.add_table(spec);
  Random r{88172645463325252ull};
  std::vector<Key> keys;
  const int64_t every = std::max<int64_t>(1, rows / std::max<int64_t>(1, lookups));
  for (int64_t i = 0; i < rows; ++i) {
    const auto client = static_cast<int32_t>(r.range(1, 100000));
    const char* code = kCodes[r.range(0, 9)];
    const int32_t planing = r.range(0, 2) == 0 ? 0 : static_cast<int32_t>(r.range(1, 5));
    std::vector<jet::Value> row = {jet::null_value(jet::ColumnType::Text),
                                   jet::make_long(client),
                                   jet::make_text(code),
                                   jet::make_long(planing),
                                   jet::make_text("Trabajo de mantenimiento general"),
                                   jet::make_money(r.range(-100000, 100000000))};
    b.add_row(t, row);
    if (i % every == 0 && static_cast<int64_t>(keys.size()) < lookups) keys.push_back({client, code});
  }
  b.finish();
  return keys;
}

void lookups(const fs::path& path, const std::vector<Key>& keys, int64_t& found) {
  auto db = jet::Database::open(path);
  const char* sql = "select * from trabajos where planing = 0 and codcli = [c] and codtra = [t]";
  found = 0;
  for (const auto& k : keys) {
    jet::Params p;
    // As the follow-up passes them: the client code as the text of a box.
    p.set("c", jet::make_text(std::to_string(k.client))).set("t", jet::make_text(k.code));
    auto rs = db->open_recordset(sql, p);
    if (!rs->eof()) {
      found += static_cast<int64_t>(rs->size());
      (void)rs->field("descripcion");  // what a data view reads of its row
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int64_t rows = 1000000, count = 100000;
  int runs = 3;
  jet::Version version = jet::Version::Jet4;
  fs::path dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "bench_lookup: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--rows")
      rows = std::stoll(value());
    else if (a == "--lookups")
      count = std::stoll(value());
    else if (a == "--format")
      version = value() == "jet3" ? jet::Version::Jet3 : jet::Version::Jet4;
    else if (a == "--runs")
      runs = std::max(1, std::stoi(value()));
    else if (a == "--dir")
      dir = value();
    else {
      std::cerr << "usage: bench_lookup [--rows N] [--lookups M] [--format jet3|jet4] [--runs R] [--dir D]\n";
      return 2;
    }
  }
  const bool temporary = dir.empty();
  if (temporary) dir = fs::temp_directory_path() / ("bench_lookup_" + std::to_string(getpid()));
  fs::create_directories(dir);
  int rc = 0;
  std::printf("bench_lookup: %lld rows, %lld lookups, %s\n", static_cast<long long>(rows),
              static_cast<long long>(count), version == jet::Version::Jet3 ? "Jet 3" : "Jet 4");
  const Phase empty = in_child([] {});
  for (bool indexes : {true, false}) {
    const fs::path path = dir / (indexes ? "indexed.mdb" : "plain.mdb");
    fs::remove(path);
    const std::vector<Key> keys = build(path, version, rows, indexes, count);
    bench::settle(path);
    // The scan and the lookups take turns, so that the fastest of each
    // come from the same stretch of the machine's time.
    Phase s, l;
    std::vector<double> pair_ratios;  // each run's lookups over the scan just before them
    for (int r = 0; r < runs && (r == 0 || (s.ok && l.ok)); ++r) {
      const Phase sr = in_child([&] { bench::scan_trabajos(path); });
      const Phase lr = in_child([&] {
        int64_t found = 0;
        lookups(path, keys, found);
        if (found == 0) throw std::runtime_error("no lookup found a row");
      });
      if (sr.ok && lr.ok && sr.seconds > 0) pair_ratios.push_back(lr.seconds / sr.seconds);
      for (auto [best, run] : {std::pair<Phase*, const Phase*>{&s, &sr}, {&l, &lr}}) {
        if (r == 0 || run->seconds < best->seconds) best->seconds = run->seconds;
        best->max_rss_kb = std::max(best->max_rss_kb, run->max_rss_kb);
        best->ok = (r == 0 || best->ok) && run->ok;
      }
    }
    if (!s.ok || !l.ok) {
      std::printf("  %s: a phase failed\n", indexes ? "with indexes" : "without indexes");
      rc = 1;
      continue;
    }
    const double ratio = l.seconds / s.seconds;
    std::printf(
        "  %-16s scan %.3f s (peak +%ld KB) | %zu lookups %.3f s, %.1f us each (peak +%ld KB) | "
        "lookups/scan %.2f (limit <= %.0f)%s\n",
        indexes ? "with indexes:" : "without indexes:", s.seconds, s.max_rss_kb - empty.max_rss_kb,
        keys.size(), l.seconds, 1e6 * l.seconds / static_cast<double>(keys.size()),
        l.max_rss_kb - empty.max_rss_kb, ratio, kLimit, ratio <= kLimit ? "" : "  ABOVE LIMIT");
    // The ratio within each run, scan and lookups a few seconds apart: on a
    // machine whose speed drifts over minutes it moves less than the ratio
    // of the fastest of each, which may come from different minutes.
    std::sort(pair_ratios.begin(), pair_ratios.end());
    if (pair_ratios.size() > 1)
      std::printf("  %-16s lookups/scan within each run: lowest %.2f, median %.2f, highest %.2f\n", "",
                  pair_ratios.front(), pair_ratios[pair_ratios.size() / 2], pair_ratios.back());
  }
  if (temporary) fs::remove_all(dir);
  return rc;
}
