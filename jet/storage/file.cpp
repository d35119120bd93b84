// What every file shares, whatever holds its bytes (file_posix.cpp,
// file_win32.cpp, file_memory.cpp): the guard that ends writing at the
// first failed flush, the counts it keeps, and the refusals and names the
// platform files share.
#include "jet/storage/file.h"

#include <atomic>

#include "jet/error.h"
#include "jet/storage/file_platform.h"

namespace jet {

std::string path_to_utf8(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

void refuse_write(const std::string& name) {
  throw Error(ErrorCode::ReadOnly, name, "the database was opened for reading only");
}

namespace {

std::atomic<uint64_t> g_reads{0}, g_read_bytes{0}, g_writes{0}, g_written_bytes{0}, g_syncs{0};

void count(std::atomic<uint64_t>& calls, std::atomic<uint64_t>* bytes, size_t n) {
  calls.fetch_add(1, std::memory_order_relaxed);
  if (bytes) bytes->fetch_add(n, std::memory_order_relaxed);
}

// See ending_writes_on_failed_flush().
class FlushEndsWrites final : public File {
 public:
  explicit FlushEndsWrites(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}
  uint64_t size() const override { return inner_->size(); }
  FileStamp stamp() const override { return inner_->stamp(); }
  void read(uint64_t offset, std::span<uint8_t> out) const override {
    inner_->read(offset, out);
    count(g_reads, &g_read_bytes, out.size());
  }
  const std::string& name() const override { return inner_->name(); }
  void acquire_write() override { inner_->acquire_write(); }
  void release_write() override { inner_->release_write(); }
  bool write_held() const override { return inner_->write_held(); }
  void write(uint64_t offset, std::span<const uint8_t> data) override {
    if (failed_) refuse();
    try {
      inner_->write(offset, data);
    } catch (const Error& e) {
      if (e.code() != ErrorCode::Io) throw;
      // Once more at once; a second failure ends the writing.
      try {
        inner_->write(offset, data);
      } catch (const Error& again) {
        failed_ = true;
        error_ = again.facts().system_error;
        ErrorFacts facts = again.facts();
        facts.writes_ended = true;
        throw Error(again.code(), again.file(), again.detail(), again.page(), std::move(facts));
      }
    }
    count(g_writes, &g_written_bytes, data.size());
  }
  void sync() override {
    if (failed_) refuse();
    try {
      inner_->sync();
      count(g_syncs, nullptr, 0);
    } catch (const Error& e) {
      failed_ = true;
      flush_failed_ = true;
      error_ = e.facts().system_error;
      ErrorFacts facts = e.facts();
      facts.flush_failed = true;
      facts.writes_ended = true;
      throw Error(e.code(), e.file(), e.detail(), e.page(), std::move(facts));
    } catch (...) {
      failed_ = true;
      throw;
    }
  }

 private:
  [[noreturn]] void refuse() const {
    throw Error(ErrorCode::Io, inner_->name(),
                flush_failed_ ? "nothing more is written to the file: a flush to disk failed earlier"
                              : "nothing more is written to the file: a write failed twice earlier",
                -1, {.system_error = error_, .flush_failed = flush_failed_, .writes_ended = true});
  }

  std::unique_ptr<File> inner_;
  bool failed_ = false;        // nothing more is written
  bool flush_failed_ = false;  // ... because a flush failed (else a write, twice)
  int64_t error_ = 0;
};

}  // namespace

FileCounts file_counts() {
  constexpr auto r = std::memory_order_relaxed;
  return {g_reads.load(r), g_read_bytes.load(r), g_writes.load(r), g_written_bytes.load(r), g_syncs.load(r)};
}

std::unique_ptr<File> ending_writes_on_failed_flush(std::unique_ptr<File> inner) {
  return std::make_unique<FlushEndsWrites>(std::move(inner));
}

}  // namespace jet
