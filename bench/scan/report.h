// The scan benchmark's result table: every reader's best wall time, rows/s,
// MiB/s, its speed as a ratio to mdb-export's, and its peak memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace bench {

struct ReaderResult {
  std::string name;
  double seconds = 0;        // best wall time of the whole process over the runs
  double scan_seconds = -1;  // best in-process scan time (ours only)
  long peak_rss_kib = 0;     // highest ru_maxrss over the runs
  uint64_t out_bytes = 0;    // bytes it wrote to its sink (ours only)
};

struct ScanSubject {
  std::string file;
  std::string table;
  std::string format;  // V1997 / JET4 ...
  uint32_t page_size = 0;
  uint64_t file_bytes = 0;
  uint64_t rows = 0;
  uint64_t data_pages = 0;
  uint64_t read_bytes = 0;  // what our scan read from the file: the "MiB" of MiB/s
  int runs = 0;
};

struct ScanReport {
  ScanSubject subject;
  ReaderResult empty;                   // a child that only starts and exits
  std::optional<ReaderResult> export_;  // mdb-export; absent when not installed
  std::string export_note;              // why it is absent
  ReaderResult raw;
  ReaderResult formatted;
};

// Goals the figures are compared with.
inline constexpr double kSpeedGoal = 3.0;
inline constexpr double kMemoryGoalMiB = 32.0;

void print_report(std::FILE* out, const ScanReport& r);

}  // namespace bench
