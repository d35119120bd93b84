/*
 * Turns the collected best figures into a text table and then judges them against the two goals.
 * One helper prints each full reader line, so rates and ratios are worked out alike for mdb-export
 * and for our scans. The empty process gets a shorter line and is the baseline for memory. Nothing
 * is measured or changed here.
 */
#include "bench/scan/report.h"

#include <algorithm>

namespace bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

double mib_of_kib(long kib) {
  return static_cast<double>(kib) / 1024.0;
}

// Rates divide by whole-process time, so 1,000,000 rows in 0.5 s show as 2,000,000 rows/s. Every
// reader is credited with the bytes our scan read.
void row(std::FILE* out, const ScanReport& r, const ReaderResult& x, bool ours) {
  const auto& s = r.subject;
  const double rows_s = static_cast<double>(s.rows) / x.seconds;
  const double mib_s = static_cast<double>(s.read_bytes) / kMiB / x.seconds;
  std::fprintf(out, "  %-28s %9.4f %12.0f %9.1f", x.name.c_str(), x.seconds, rows_s, mib_s);
  // Above 1 means faster than mdb-export, whose own line shows 1.00x. The dash is 9 wide to match
  // 8 digits and the "x".
  if (r.export_)
    std::fprintf(out, " %8.2fx", r.export_->seconds / x.seconds);
  else
    std::fprintf(out, " %9s", "-");
  std::fprintf(out, " %9.1f", mib_of_kib(x.peak_rss_kib));
  // mdb-export has no in-process scan time, so its line ends before these two columns.
  if (ours)
    std::fprintf(out, " %11.1f %10.4f", mib_of_kib(x.peak_rss_kib - r.empty.peak_rss_kib), x.scan_seconds);
  std::fprintf(out, "\n");
}

}  // namespace

void print_report(std::FILE* out, const ScanReport& r) {
  const auto& s = r.subject;
  std::fprintf(out, "scan %s, table %s (%s, %u-byte pages, file %.1f MiB)\n", s.file.c_str(), s.table.c_str(),
               s.format.c_str(), s.page_size, static_cast<double>(s.file_bytes) / kMiB);
  std::fprintf(
      out,
      "  %llu rows in %llu data pages; the scan reads %.2f MiB (data and long-value pages); best of %d "
      "runs;\n  times are whole processes (start, open, scan, exit), output to /dev/null\n",
      static_cast<unsigned long long>(s.rows), static_cast<unsigned long long>(s.data_pages),
      static_cast<double>(s.read_bytes) / kMiB, s.runs);
  std::fprintf(out, "  %-28s %9s %12s %9s %9s %9s %11s %10s\n", "reader", "seconds", "rows/s", "MiB/s",
               "vs export", "peak MiB", "above empty", "scan s");
  if (r.export_)
    row(out, r, *r.export_, false);
  else
    std::fprintf(out, "  %-28s %s\n", "mdb-export (CSV)", r.export_note.c_str());
  row(out, r, r.raw, true);
  row(out, r, r.formatted, true);
  std::fprintf(out, "  %-28s %9.4f %12s %9s %9s %9.1f\n", r.empty.name.c_str(), r.empty.seconds, "", "", "",
               mib_of_kib(r.empty.peak_rss_kib));

  // The worse of the two scans counts: peaks of 40,960 and 8,192 KiB for scan and empty process
  // give exactly 32.0 MiB, which still meets the goal.
  const double above =
      mib_of_kib(std::max(r.raw.peak_rss_kib, r.formatted.peak_rss_kib) - r.empty.peak_rss_kib);
  std::fprintf(out, "  goal: memory above an empty process <= %.0f MiB: %s (%.1f MiB)\n", kMemoryGoalMiB,
               above <= kMemoryGoalMiB ? "met" : "NOT met", above);
  if (r.export_) {
    // Whole-process times again: 3.0 s against 0.8 s is 3.75x, which meets the goal of 3.
    const double ratio = r.export_->seconds / r.formatted.seconds;
    // On a tiny table both times are mostly starting a process; the ratio
    // then says nothing about scanning.
    const bool tiny = r.formatted.scan_seconds < 0.1 * r.formatted.seconds;
    // The tiny case is tested first, so a good ratio on such a table is never called met.
    std::fprintf(out, "  goal: formatted scan >= %.0fx mdb-export: %s (%.2fx; raw decode %.2fx)\n",
                 kSpeedGoal,
                 tiny                  ? "not measurable, the process start-up outweighs the scan"
                 : ratio >= kSpeedGoal ? "met"
                                       : "NOT met",
                 ratio, r.export_->seconds / r.raw.seconds);
  }
}

}  // namespace bench
