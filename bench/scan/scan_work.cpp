#include "bench/scan/scan_work.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "jet/database_inspect.h"
#include "jet/rows/row_decoder.h"
#include "jet/storage/guarded.h"
#include "tools/dump/canonical_json.h"

namespace bench {
namespace {

uint64_t fold(const jet::Value& v) {
  if (v.null) return 1;
  return static_cast<uint64_t>(v.i) ^ static_cast<uint64_t>(v.d * 1000) ^ (v.s.size() << 7);
}

// Output is gathered in large blocks so the sink sees few writes, as
// mdb-export's stdio does.
class Sink {
 public:
  explicit Sink(std::FILE* f) : f_(f) { buf_.reserve(kBlock + 4096); }
  ~Sink() { flush(); }
  std::string& buffer() { return buf_; }
  void maybe_flush() {
    if (buf_.size() >= kBlock) flush();
  }
  void flush() {
    if (buf_.empty()) return;
    written_ += std::fwrite(buf_.data(), 1, buf_.size(), f_);
    buf_.clear();
  }
  uint64_t written() const { return written_ + buf_.size(); }

 private:
  static constexpr size_t kBlock = 1u << 16;
  std::FILE* f_;
  std::string buf_;
  uint64_t written_ = 0;
};

// Bytes this process has read through read(2)/pread(2) so far (/proc/self/io),
// or 0 when /proc does not say.
uint64_t bytes_read_so_far() {
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (!f) return 0;
  char line[128];
  unsigned long long n = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "rchar: %llu", &n) == 1) break;
  std::fclose(f);
  return n;
}

}  // namespace

ScanStats scan_table(const jet::Database& db, const jet::TableDef& table, ScanMode mode, std::FILE* sink) {
  ScanStats st;
  const uint64_t read_before = bytes_read_so_far();
  const auto start = std::chrono::steady_clock::now();
  jet::RowDecoder dec(jet::pager_of(db), table);
  std::vector<jet::Value> row;
  Sink out(sink);
  uint32_t last_page = 0;
  jet::scan_rows(db, table, [&](const jet::RowLocation& loc) {
    jet::guarded(jet::pager_of(db), [&] { dec.decode(loc.bytes, loc.data_page, row); });
    ++st.rows;
    if (st.rows == 1 || loc.id.page != last_page) ++st.pages;
    last_page = loc.id.page;
    if (mode == ScanMode::Raw) {
      for (const auto& v : row) st.checksum += fold(v);
      return;
    }
    std::string& line = out.buffer();
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) line.push_back(',');
      line += jetdump::value_json(row[i]);
    }
    line.push_back('\n');
    out.maybe_flush();
  });
  out.flush();
  st.out_bytes = out.written();
  st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  st.read_bytes = bytes_read_so_far() - read_before;
  return st;
}

long own_peak_rss_kib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

std::string stats_line(const ScanStats& s) {
  return "bench-stats rows=" + std::to_string(s.rows) + " pages=" + std::to_string(s.pages) +
         " read=" + std::to_string(s.read_bytes) + " out=" + std::to_string(s.out_bytes) +
         " checksum=" + std::to_string(s.checksum) + " seconds=" + std::to_string(s.seconds) +
         " peak_kib=" + std::to_string(s.peak_kib) + "\n";
}

std::optional<ScanStats> parse_stats_line(std::string_view text) {
  const size_t at = text.find("bench-stats ");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string line(text.substr(at, text.find('\n', at) - at));
  ScanStats s;
  unsigned long long rows = 0, pages = 0, read = 0, out = 0, sum = 0;
  double secs = 0;
  long peak = 0;
  if (std::sscanf(
          line.c_str(),
          "bench-stats rows=%llu pages=%llu read=%llu out=%llu checksum=%llu seconds=%lf peak_kib=%ld", &rows,
          &pages, &read, &out, &sum, &secs, &peak) != 7)
    return std::nullopt;
  s.peak_kib = peak;
  s.rows = rows;
  s.pages = pages;
  s.read_bytes = read;
  s.out_bytes = out;
  s.checksum = sum;
  s.seconds = secs;
  return s;
}

}  // namespace bench
