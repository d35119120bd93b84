// The only door to the operating system: a file of bytes that can be read
// at an offset and, once write access has been taken, written and flushed.
// Win32 and POSIX implementations live behind it; tests use in-memory and
// fault-injecting ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/storage/open_mode.h"

namespace jet {

// What tells one state of the file from another without reading it: the
// length and the last write time (ns since 1970; a write counter for memory
// files, 0 when the platform gives nothing).
struct FileStamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The byte range every writer of ours locks exclusively while it holds write
// access. Beyond 4 GiB: Access places its own locks at 32-bit offsets (up to
// 0x7FFFFFFF), and no database file reaches this far, so the lock covers no
// data and meets no lock of Access's.
inline constexpr uint64_t kWriterLockOffset = 0x100000000ull;
inline constexpr uint64_t kWriterLockLength = 1;

class File {
 public:
  virtual ~File() = default;
  virtual uint64_t size() const = 0;
  // Asked afresh each time, from the open handle.
  virtual FileStamp stamp() const { return {size(), 0}; }
  // Reads exactly out.size() bytes at offset; throws jet::Error (Io) when the
  // file is shorter or the read fails.
  virtual void read(uint64_t offset, std::span<uint8_t> out) const = 0;
  // The name used in error messages (the path as UTF-8).
  virtual const std::string& name() const = 0;

  // Takes exclusive write access: on Windows a handle that denies other
  // writers (fails while Access or anyone else has the file open for
  // writing), on POSIX an advisory lock our own processes respect. Both
  // also lock the byte range below (kWriterLockOffset), which each build
  // sees the other take, Wine handing a Windows program's range locks on to
  // the system as POSIX record locks. Throws Locked or ReadOnly (and changes
  // nothing) when that is not possible; always ReadOnly for a file opened
  // with OpenMode::ReadOnly. Idempotent while held.
  virtual void acquire_write() = 0;
  // Gives write access back, without flushing (sync() still can, later).
  // Safe to call when not held.
  virtual void release_write() = 0;
  virtual bool write_held() const = 0;
  // REQUIRES: write_held(). Writes through to the operating system: when it
  // returns, every other reader of the file sees the bytes.
  virtual void write(uint64_t offset, std::span<const uint8_t> data) = 0;
  // Flushes written bytes to stable storage; also after write access was
  // given back (giving it back does not flush).
  virtual void sync() = 0;
};

std::unique_ptr<File> open_file(const std::filesystem::path& path, OpenMode mode);

// `inner`, ended for writing by the first flush that fails: from then on
// every write() and sync() throws Io at once, without reaching the file,
// with the first failure's system error; that failure and each later one
// carry ErrorFacts::flush_failed and ErrorFacts::writes_ended. Reads and the
// writer lock go on as before.
// A write that fails is tried once more at once (the same bytes at the same
// place, before any later write, so the order of the writes holds): a
// passing fault, such as a disk full for a moment, then costs nothing. When
// it fails again the writing ends as after a failed flush, with that error
// and ErrorFacts::writes_ended: whatever the engine then holds unwritten is
// never written by this open file, so a failure the program reports is
// never followed by its writes going out after all, and the next open of
// the file puts right what the cut-off writes left.
// Why: after a failed flush the system may have dropped the written pages it
// could not store, and on Linux the next flush reports success all the same,
// so the order between the phases of a group of writes (flushed one after
// the other) would no longer hold on the disk. Stopping at the failure leaves
// the disk as a power cut at that moment could have, which the next open of
// the file takes as it is. Every writer of the engine goes through a Pager,
// which puts its file under this.
std::unique_ptr<File> ending_writes_on_failed_flush(std::unique_ptr<File> inner);

// What every file put under ending_writes_on_failed_flush() (every pager's)
// has done in this process so far: reads, writes and successful flushes,
// and the bytes read and written. For the benchmarks' figures.
struct FileCounts {
  uint64_t reads = 0;
  uint64_t read_bytes = 0;
  uint64_t writes = 0;
  uint64_t written_bytes = 0;
  uint64_t syncs = 0;
};
FileCounts file_counts();

// An in-memory file, for tests and the fuzzer. The bytes are shared with
// the caller, who may inspect them after the engine wrote.
std::unique_ptr<File> memory_file(std::string name, std::shared_ptr<std::vector<uint8_t>> bytes);
std::unique_ptr<File> memory_file(std::string name, std::span<const uint8_t> bytes);

// UTF-8 form of a path for messages, on every platform.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace jet
