// The work a benchmark child process does: a full scan of one table that
// decodes every column of every row, and optionally formats each row as a
// line of text written to a sink, as an exporter would.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "jet/database.h"

namespace bench {

enum class ScanMode {
  Raw,        // scan + RowDecoder::decode of every column
  Formatted,  // the same, then each value as its JSON token, comma-separated lines
};

struct ScanStats {
  uint64_t rows = 0;
  uint64_t pages = 0;       // distinct data pages holding row headers
  uint64_t read_bytes = 0;  // bytes the scan read from the file (data and long-value pages)
  uint64_t out_bytes = 0;   // bytes written to the sink (Formatted)
  uint64_t checksum = 0;    // folds the decoded values so no work is optimised away
  double seconds = 0;       // the scan alone, inside the process
  long peak_kib = 0;        // the process's own peak resident set (VmHWM)
};

// The peak resident set of this process since it started (exec), or 0 when
// /proc does not say. Unlike the parent's ru_maxrss of a child, it does not
// include the memory of the parent the child was spawned from.
long own_peak_rss_kib();

ScanStats scan_table(const jet::Database& db, const jet::TableDef& table, ScanMode mode, std::FILE* sink);

// One line carrying the stats from the child to the driver (on standard error).
std::string stats_line(const ScanStats& s);
std::optional<ScanStats> parse_stats_line(std::string_view text);

}  // namespace bench
