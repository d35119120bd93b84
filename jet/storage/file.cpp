#include "jet/storage/file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "jet/error.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace jet {

std::string path_to_utf8(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

namespace {

// A file opened with OpenMode::ReadOnly never writes, whatever asks it to.
[[noreturn]] void refuse_write(const std::string& name) {
  throw Error(ErrorCode::ReadOnly, name, "the database was opened for reading only");
}

// The file opened is no longer at its path (moved, renamed, deleted, or
// another file put there): nothing is written.
[[noreturn]] void throw_gone(const std::string& name) {
  throw Error(ErrorCode::NotFound, name, "the database file is no longer where it was opened");
}

class MemoryFile final : public File {
 public:
  MemoryFile(std::string name, std::shared_ptr<std::vector<uint8_t>> bytes)
      : name_(std::move(name)), bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_->size(); }
  FileStamp stamp() const override { return {bytes_->size(), writes_}; }
  void read(uint64_t offset, std::span<uint8_t> out) const override {
    if (offset > bytes_->size() || out.size() > bytes_->size() - offset)
      throw Error(ErrorCode::Io, name_, "read past the end of the file");
    std::memcpy(out.data(), bytes_->data() + offset, out.size());
  }
  const std::string& name() const override { return name_; }
  void acquire_write() override { held_ = true; }
  void release_write() override { held_ = false; }
  bool write_held() const override { return held_; }
  void write(uint64_t offset, std::span<const uint8_t> data) override {
    if (!held_) throw Error(ErrorCode::InvalidArgument, name_, "write without write access");
    if (offset + data.size() > bytes_->size()) bytes_->resize(offset + data.size());
    std::memcpy(bytes_->data() + offset, data.data(), data.size());
    ++writes_;
  }
  void sync() override {}

 private:
  std::string name_;
  std::shared_ptr<std::vector<uint8_t>> bytes_;
  bool held_ = false;
  int64_t writes_ = 0;
};

#ifdef _WIN32

// True when the security of `folder` keeps this process from adding files to
// it. Access needs to make its lock file beside the database, so in such a
// folder Jet opens a database for reading only; so do we. Only the rights
// are asked: nothing is created. (A folder's read-only attribute means
// nothing of the kind on Windows and is not looked at.)
bool folder_denies_new_files(const std::filesystem::path& folder) {
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  GetFileSecurityW(folder.c_str(), what, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<uint8_t> sd(needed);
  if (!GetFileSecurityW(folder.c_str(), what, sd.data(), needed, &needed)) return false;
  HANDLE process_token = nullptr, token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process_token)) return false;
  const BOOL duplicated = DuplicateToken(process_token, SecurityImpersonation, &token);
  CloseHandle(process_token);
  if (!duplicated) return false;
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  DWORD access = FILE_ADD_FILE;
  MapGenericMask(&access, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = TRUE;
  const BOOL checked = AccessCheck(reinterpret_cast<PSECURITY_DESCRIPTOR>(sd.data()), token, access, &mapping,
                                   &privileges, &privileges_size, &granted, &allowed);
  CloseHandle(token);
  return checked && !allowed;
}

class WinFile final : public File {
 public:
  WinFile(const std::filesystem::path& path, OpenMode mode)
      : path_(path), name_(path_to_utf8(path)), read_only_(mode == OpenMode::ReadOnly) {
    // Reading shares everything: Access may have the file open for writing.
    read_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (read_ == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
        throw Error(ErrorCode::NotFound, name_, "file not found");
      if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        throw Error(ErrorCode::Locked, name_, "the file is in use by another program");
      throw Error(ErrorCode::Io, name_, "cannot open the file (system error " + std::to_string(err) + ")", -1,
                  {.system_error = err});
    }
    // A pipe or a device is no database, and reading it could wait forever.
    if (GetFileType(read_) != FILE_TYPE_DISK) {
      CloseHandle(read_);
      throw Error(ErrorCode::Io, name_, "not a regular file");
    }
    LARGE_INTEGER sz;
    if (!GetFileSizeEx(read_, &sz)) {
      CloseHandle(read_);
      throw Error(ErrorCode::Io, name_, "cannot read the file size");
    }
    size_ = static_cast<uint64_t>(sz.QuadPart);
  }
  ~WinFile() override {
    release_write();
    CloseHandle(read_);
  }
  // Asked afresh each time: another program may have grown the file.
  uint64_t size() const override {
    LARGE_INTEGER sz;
    return GetFileSizeEx(read_, &sz) ? static_cast<uint64_t>(sz.QuadPart) : size_;
  }
  // The two cheap queries, not GetFileInformationByHandle: that one also
  // gathers volume and link facts, and costs a hundred times more (Wine).
  FileStamp stamp() const override {
    LARGE_INTEGER sz;
    FILETIME written;
    if (!GetFileSizeEx(read_, &sz)) return {size_, 0};
    if (!GetFileTime(read_, nullptr, nullptr, &written)) return {static_cast<uint64_t>(sz.QuadPart), 0};
    const uint64_t ticks = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    // 100 ns units since 1601 -> ns since 1970
    const int64_t ns = (static_cast<int64_t>(ticks) - 116444736000000000) * 100;
    return {static_cast<uint64_t>(sz.QuadPart), ns};
  }
  // Reads and writes go through the handle's file pointer, not an
  // OVERLAPPED offset: on a synchronous handle an OVERLAPPED also signals
  // the handle when the call ends, which under Wine is a request to its
  // server, some 25 times the cost of the read itself. The pointer is only
  // moved when it is not already where the next page starts.
  void read(uint64_t offset, std::span<uint8_t> out) const override {
    const bool by_write = write_ != INVALID_HANDLE_VALUE;
    HANDLE h = by_write ? write_ : read_;
    uint64_t& pos = by_write ? write_pos_ : read_pos_;
    size_t done = 0;
    while (done < out.size()) {
      uint64_t at = offset + done;
      DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
      DWORD got = 0;
      if (!seek(h, pos, at) || !ReadFile(h, out.data() + done, want, &got, nullptr) || got == 0) {
        const DWORD err = GetLastError();
        pos = kUnknown;
        throw Error(ErrorCode::Io, name_, "read failed at offset " + std::to_string(at), -1, {.system_error = err});
      }
      done += got;
      pos = at + got;
    }
  }
  const std::string& name() const override { return name_; }

  void acquire_write() override {
    if (write_ != INVALID_HANDLE_VALUE) return;
    if (read_only_) refuse_write(name_);
    if (path_.has_parent_path() && folder_denies_new_files(path_.parent_path()))
      throw Error(ErrorCode::ReadOnly, name_, "the folder of the database is read-only", -1,
                  {.folder = path_to_utf8(path_.parent_path())});
    // The read-only attribute refuses writing to everybody, administrators
    // included, whatever the system underneath would allow.
    const DWORD attributes = GetFileAttributesW(path_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      throw Error(ErrorCode::ReadOnly, name_, "the database file is read-only");
    // Sharing only reading: this open fails while anybody else holds the
    // file open for writing, and keeps others from opening it for writing
    // until we let go.
    write_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (write_ == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) throw_gone(name_);
      if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        throw Error(ErrorCode::Locked, name_, "the database is in use by another program");
      if (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT)
        throw Error(ErrorCode::ReadOnly, name_, "the database file is read-only");
      throw Error(ErrorCode::Io, name_,
                  "cannot open the file for writing (system error " + std::to_string(err) + ")", -1,
                  {.system_error = err});
    }
    // The file was read through the handle opened first; writing goes to
    // whatever the path names now. Moved away and another file put in its
    // place, that one would be written with what was read from the first.
    BY_HANDLE_FILE_INFORMATION opened{}, now{};
    if (GetFileInformationByHandle(read_, &opened) && GetFileInformationByHandle(write_, &now) &&
        (opened.dwVolumeSerialNumber != now.dwVolumeSerialNumber ||
         opened.nFileIndexHigh != now.nFileIndexHigh || opened.nFileIndexLow != now.nFileIndexLow)) {
      CloseHandle(write_);
      write_ = INVALID_HANDLE_VALUE;
      throw_gone(name_);
    }
    // Share modes keep out Windows programs only; the range lock also keeps
    // out our POSIX build when both run on one machine under Wine.
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(kWriterLockOffset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(kWriterLockOffset >> 32);
    if (!LockFileEx(write_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    static_cast<DWORD>(kWriterLockLength), 0, &ov)) {
      const DWORD err = GetLastError();
      // A file system without range locks: the share modes still hold.
      if (err != ERROR_NOT_SUPPORTED && err != ERROR_INVALID_FUNCTION) {
        CloseHandle(write_);
        write_ = INVALID_HANDLE_VALUE;
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
          throw Error(ErrorCode::Locked, name_, "the database is in use by another program");
        throw Error(ErrorCode::Io, name_, "cannot lock the file (system error " + std::to_string(err) + ")");
      }
    }
    write_pos_ = 0;
  }
  // Written bytes are in the system's cache, where every reader sees them;
  // when they go to disk is sync()'s business, not the lock's.
  void release_write() override {
    if (write_ == INVALID_HANDLE_VALUE) return;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(kWriterLockOffset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(kWriterLockOffset >> 32);
    UnlockFileEx(write_, 0, static_cast<DWORD>(kWriterLockLength), 0, &ov);
    CloseHandle(write_);
    write_ = INVALID_HANDLE_VALUE;
  }
  bool write_held() const override { return write_ != INVALID_HANDLE_VALUE; }
  void write(uint64_t offset, std::span<const uint8_t> data) override {
    if (write_ == INVALID_HANDLE_VALUE)
      throw Error(ErrorCode::InvalidArgument, name_, "write without write access");
    size_t done = 0;
    while (done < data.size()) {
      uint64_t at = offset + done;
      DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
      DWORD put = 0;
      if (!seek(write_, write_pos_, at) || !WriteFile(write_, data.data() + done, want, &put, nullptr) ||
          put == 0) {
        const DWORD err = GetLastError();
        write_pos_ = kUnknown;
        throw Error(ErrorCode::Io, name_, "write failed at offset " + std::to_string(at), -1, {.system_error = err});
      }
      done += put;
      write_pos_ = at + put;
    }
  }
  void sync() override {
    if (write_ != INVALID_HANDLE_VALUE) {
      if (!FlushFileBuffers(write_)) {
        const DWORD err = GetLastError();
        throw Error(ErrorCode::Io, name_,
                    "flushing the file to disk failed (system error " + std::to_string(err) + ")", -1,
                    {.system_error = err});
      }
      return;
    }
    // Flushing needs a handle with write access; sharing everything, it
    // keeps nobody out for the moment it is open.
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      throw Error(ErrorCode::Io, name_, "cannot open the file to flush it to disk");
    const BOOL ok = FlushFileBuffers(h);
    const DWORD err = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok)
      throw Error(ErrorCode::Io, name_,
                  "flushing the file to disk failed (system error " + std::to_string(err) + ")", -1,
                  {.system_error = err});
  }

 private:
  static constexpr uint64_t kUnknown = ~uint64_t{0};
  // Puts the file pointer of `h`, last known at `pos`, at `at`.
  static bool seek(HANDLE h, uint64_t& pos, uint64_t at) {
    if (pos == at) return true;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) return false;
    pos = at;
    return true;
  }

  std::filesystem::path path_;
  std::string name_;
  bool read_only_;
  HANDLE read_ = INVALID_HANDLE_VALUE;
  HANDLE write_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
  // Where each handle's file pointer stands (kUnknown after a failure).
  mutable uint64_t read_pos_ = 0;
  mutable uint64_t write_pos_ = 0;
};

#else

// Sets or clears the writers' range lock on `fd`, without waiting. Where
// the system has them, the lock belongs to the open file description (as
// flock's does), so that a second open in this process is refused too and
// closing some other descriptor of the file does not drop it; it still
// conflicts with the per-process record locks Wine takes.
bool lock_range(int fd, short type) {
  static_assert(sizeof(off_t) >= 8, "the writers' range lock lies beyond 4 GiB");
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(kWriterLockOffset);
  fl.l_len = static_cast<off_t>(kWriterLockLength);
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  if (errno != EINVAL) return false;
    // A kernel without them: the process's own record lock still keeps out
    // every other process.
#endif
  return ::fcntl(fd, F_SETLK, &fl) == 0;
}

class PosixFile final : public File {
 public:
  PosixFile(const std::filesystem::path& path, OpenMode mode)
      : path_(path), name_(path_to_utf8(path)), read_only_(mode == OpenMode::ReadOnly) {
    // Non-blocking, so that a FIFO or a device is refused below instead of
    // waiting forever for a writer; a regular file then reads as usual.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
      int err = errno;
      if (err == ENOENT) throw Error(ErrorCode::NotFound, name_, "file not found");
      throw Error(ErrorCode::Io, name_, std::string("cannot open the file: ") + std::strerror(err), -1,
                  {.system_error = err});
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      throw Error(ErrorCode::Io, name_, "not a regular file");
    }
    const int fl = ::fcntl(fd_, F_GETFL);
    if (fl >= 0) ::fcntl(fd_, F_SETFL, fl & ~O_NONBLOCK);
    size_ = static_cast<uint64_t>(st.st_size);
  }
  ~PosixFile() override {
    release_write();
    ::close(fd_);
  }
  // Asked afresh each time: another program may have grown the file.
  uint64_t size() const override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : size_;
  }
  FileStamp stamp() const override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return {size_, 0};
    return {static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec)};
  }
  void read(uint64_t offset, std::span<uint8_t> out) const override {
    size_t done = 0;
    while (done < out.size()) {
      ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0)
        throw Error(ErrorCode::Io, name_, "read failed at offset " + std::to_string(offset + done), -1,
                    {.system_error = got < 0 ? errno : 0});
      done += static_cast<size_t>(got);
    }
  }
  const std::string& name() const override { return name_; }

  void acquire_write() override {
    if (wfd_ >= 0) return;
    if (read_only_) refuse_write(name_);
    const std::filesystem::path dir =
        path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
    // A file or folder without any write permission bit is read-only by
    // intent, even for a user (root) whom the system would let write.
    auto no_write_bits = [](const std::filesystem::path& p) {
      struct stat st {};
      return ::stat(p.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    };
    if (::access(dir.c_str(), W_OK) != 0 || no_write_bits(dir))
      throw Error(ErrorCode::ReadOnly, name_, "the folder of the database is read-only", -1,
                  {.folder = path_to_utf8(dir)});
    if (no_write_bits(path_)) throw Error(ErrorCode::ReadOnly, name_, "the database file is read-only");
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT) throw_gone(name_);
      if (err == EACCES || err == EROFS || err == EPERM)
        throw Error(ErrorCode::ReadOnly, name_, "the database file is read-only");
      throw Error(ErrorCode::Io, name_,
                  std::string("cannot open the file for writing: ") + std::strerror(err), -1,
                  {.system_error = err});
    }
    // Reads go through the descriptor opened first, writes through this one:
    // both must be the one file, not another put where the first was.
    struct stat opened {};
    struct stat now {};
    if (::fstat(fd_, &opened) == 0 && ::fstat(fd, &now) == 0 &&
        (opened.st_dev != now.st_dev || opened.st_ino != now.st_ino)) {
      ::close(fd);
      throw_gone(name_);
    }
    // The lock belongs to this open file description: a second process of
    // ours (or a second open in this one) is refused until we let go.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) throw Error(ErrorCode::Locked, name_, "the database is in use by another program");
      throw Error(ErrorCode::Io, name_, std::string("cannot lock the file: ") + std::strerror(err), -1,
                  {.system_error = err});
    }
    // flock() is not what Wine uses for a Windows program's locks: the
    // range lock is, so that our Windows build under Wine and this one keep
    // each other out.
    if (!lock_range(fd, F_WRLCK)) {
      int err = errno;
      ::flock(fd, LOCK_UN);
      ::close(fd);
      if (err == EAGAIN || err == EACCES)
        throw Error(ErrorCode::Locked, name_, "the database is in use by another program");
      throw Error(ErrorCode::Io, name_, std::string("cannot lock the file: ") + std::strerror(err));
    }
    wfd_ = fd;
  }
  // Written bytes are in the system's cache, where every reader sees them;
  // when they go to disk is sync()'s business, not the lock's.
  void release_write() override {
    if (wfd_ < 0) return;
    lock_range(wfd_, F_UNLCK);
    ::flock(wfd_, LOCK_UN);
    ::close(wfd_);
    wfd_ = -1;
  }
  bool write_held() const override { return wfd_ >= 0; }
  void write(uint64_t offset, std::span<const uint8_t> data) override {
    if (wfd_ < 0) throw Error(ErrorCode::InvalidArgument, name_, "write without write access");
    size_t done = 0;
    while (done < data.size()) {
      ssize_t put = ::pwrite(wfd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0)
        throw Error(ErrorCode::Io, name_, "write failed at offset " + std::to_string(offset + done), -1,
                    {.system_error = put < 0 ? errno : 0});
      done += static_cast<size_t>(put);
    }
  }
  // Any descriptor of the file flushes its data, so a flush that falls due
  // after the lock was given back needs no new one.
  void sync() override {
    if (::fdatasync(wfd_ >= 0 ? wfd_ : fd_) != 0) {
      const int err = errno;
      throw Error(ErrorCode::Io, name_,
                  std::string("flushing the file to disk failed: ") + std::strerror(err), -1,
                  {.system_error = err});
    }
  }

 private:
  std::filesystem::path path_;
  std::string name_;
  bool read_only_;
  int fd_ = -1;
  int wfd_ = -1;
  uint64_t size_ = 0;
};

#endif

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
    inner_->write(offset, data);
    count(g_writes, &g_written_bytes, data.size());
  }
  void sync() override {
    if (failed_) refuse();
    try {
      inner_->sync();
      count(g_syncs, nullptr, 0);
    } catch (const Error& e) {
      failed_ = true;
      error_ = e.facts().system_error;
      ErrorFacts facts = e.facts();
      facts.flush_failed = true;
      throw Error(e.code(), e.file(), e.detail(), e.page(), std::move(facts));
    } catch (...) {
      failed_ = true;
      throw;
    }
  }

 private:
  [[noreturn]] void refuse() const {
    throw Error(ErrorCode::Io, inner_->name(),
                "nothing more is written to the file: a flush to disk failed earlier", -1,
                {.system_error = error_, .flush_failed = true});
  }

  std::unique_ptr<File> inner_;
  bool failed_ = false;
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

std::unique_ptr<File> open_file(const std::filesystem::path& path, OpenMode mode) {
#ifdef _WIN32
  return std::make_unique<WinFile>(path, mode);
#else
  return std::make_unique<PosixFile>(path, mode);
#endif
}

std::unique_ptr<File> memory_file(std::string name, std::shared_ptr<std::vector<uint8_t>> bytes) {
  return std::make_unique<MemoryFile>(std::move(name), std::move(bytes));
}

std::unique_ptr<File> memory_file(std::string name, std::span<const uint8_t> bytes) {
  return memory_file(std::move(name), std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end()));
}

}  // namespace jet
