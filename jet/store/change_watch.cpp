#include "jet/store/change_watch.h"

#include <chrono>

#include "jet/error.h"

namespace jet {
namespace {

// How close to "now" a write time must be to be distrusted. File systems
// that keep sub-second times step with the kernel's clock (a few ms); those
// that keep whole seconds (FAT, some network shares) step by up to 2 s.
int64_t racy_window_ns(int64_t mtime_ns) {
  return mtime_ns % 1000000000 != 0 ? 100'000'000 : 2'500'000'000;
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

constexpr size_t kTdefHeaderBytes = 64;  // past the row count of both versions

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

bool real_time(const FileStamp& s) {
  return s.mtime_ns > 1'000'000'000'000'000'000;
}  // after 2001

}  // namespace

ChangeWatch::ChangeWatch(const Pager& pager) {
  record(pager, false);
  // Where the write time is no witness of every write (NTFS with a handle
  // kept open, files that give none), the table headers must help.
  watch_tables_ = kWindows || !real_time(stamp_);
}

void ChangeWatch::record(const Pager& pager, bool trusted) {
  stamp_ = pager.file().stamp();
  // A write counter (memory files) or no time at all cannot be racy.
  racy_ = !trusted && real_time(stamp_) && now_ns() - stamp_.mtime_ns < racy_window_ns(stamp_.mtime_ns);
}

std::string ChangeWatch::tdef_header(const Pager& pager, uint32_t page) const {
  std::string bytes(kTdefHeaderBytes, '\0');
  const uint64_t at = static_cast<uint64_t>(page) * pager.page_size();
  if (at + kTdefHeaderBytes > stamp_.size) return {};  // the file shrank: the stamp differs anyway
  try {
    pager.file().read(at, std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
  } catch (const Error&) {
    return {};  // unreadable now: taken as a change
  }
  return bytes;
}

void ChangeWatch::watch_table(const Pager& pager, uint32_t page) {
  if (watch_tables_) tables_[page] = tdef_header(pager, page);
}

bool ChangeWatch::check(const Pager& pager) {
  const FileStamp now = pager.file().stamp();
  bool changed = racy_ || now != stamp_;
  if (!changed)
    for (const auto& [page, header] : tables_)
      if (tdef_header(pager, page) != header) {
        changed = true;
        break;
      }
  if (changed) {
    record(pager, false);
    for (auto& [page, header] : tables_) header = tdef_header(pager, page);
  }
  return changed;
}

void ChangeWatch::note_own_write(const Pager& pager) {
  record(pager, true);
  for (auto& [page, header] : tables_) header = tdef_header(pager, page);
}

}  // namespace jet
