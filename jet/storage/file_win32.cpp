// The database file on Windows: a handle for reading that shares
// everything, and a second one for writing, taken with write access, that
// keeps other writers out.
#ifdef _WIN32

#include <algorithm>
#include <cstring>
#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "jet/error.h"
#include "jet/storage/file.h"
#include "jet/storage/file_platform.h"

namespace jet {
namespace {

// A Win32 handle (a file's or a token's), closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.h_, INVALID_HANDLE_VALUE));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  // Files say "none" with INVALID_HANDLE_VALUE, tokens with nullptr.
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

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
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &opened)) return false;
  const Handle process_token(opened);
  HANDLE duplicate = nullptr;
  if (!DuplicateToken(process_token.get(), SecurityImpersonation, &duplicate)) return false;
  const Handle token(duplicate);
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  DWORD access = FILE_ADD_FILE;
  MapGenericMask(&access, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = TRUE;
  const BOOL checked = AccessCheck(reinterpret_cast<PSECURITY_DESCRIPTOR>(sd.data()), token.get(), access,
                                   &mapping, &privileges, &privileges_size, &granted, &allowed);
  return checked && !allowed;
}

class WinFile final : public File {
 public:
  WinFile(const std::filesystem::path& path, OpenMode mode)
      : path_(path), name_(path_to_utf8(path)), read_only_(mode == OpenMode::ReadOnly) {
    // Reading shares everything: Access may have the file open for writing.
    read_.reset(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!read_.valid()) {
      DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
        throw Error(ErrorCode::NotFound, name_, "file not found");
      if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        throw Error(ErrorCode::Locked, name_, "the file is in use by another program");
      throw Error(ErrorCode::Io, name_, "cannot open the file (system error " + std::to_string(err) + ")", -1,
                  {.system_error = err});
    }
    // A pipe or a device is no database, and reading it could wait forever.
    if (GetFileType(read_.get()) != FILE_TYPE_DISK) throw Error(ErrorCode::Io, name_, "not a regular file");
    LARGE_INTEGER sz;
    if (!GetFileSizeEx(read_.get(), &sz)) throw Error(ErrorCode::Io, name_, "cannot read the file size");
    size_ = static_cast<uint64_t>(sz.QuadPart);
  }
  ~WinFile() override { release_write(); }
  // Asked afresh each time: another program may have grown the file.
  uint64_t size() const override {
    LARGE_INTEGER sz;
    return GetFileSizeEx(read_.get(), &sz) ? static_cast<uint64_t>(sz.QuadPart) : size_;
  }
  // The two cheap queries, not GetFileInformationByHandle: that one also
  // gathers volume and link facts, and costs a hundred times more (Wine).
  FileStamp stamp() const override {
    LARGE_INTEGER sz;
    FILETIME written;
    if (!GetFileSizeEx(read_.get(), &sz)) return {size_, 0};
    if (!GetFileTime(read_.get(), nullptr, nullptr, &written)) return {static_cast<uint64_t>(sz.QuadPart), 0};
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
    const bool by_write = write_.valid();
    HANDLE h = by_write ? write_.get() : read_.get();
    uint64_t& pos = by_write ? write_pos_ : read_pos_;
    size_t done = 0;
    while (done < out.size()) {
      uint64_t at = offset + done;
      DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
      DWORD got = 0;
      if (!seek(h, pos, at) || !ReadFile(h, out.data() + done, want, &got, nullptr) || got == 0) {
        const DWORD err = GetLastError();
        pos = kUnknown;
        throw Error(ErrorCode::Io, name_, "read failed at offset " + std::to_string(at), -1,
                    {.system_error = err});
      }
      done += got;
      pos = at + got;
    }
  }
  const std::string& name() const override { return name_; }

  void acquire_write() override {
    if (write_.valid()) return;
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
    Handle handle(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
      DWORD err = GetLastError();
      if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        throw Error(ErrorCode::Locked, name_, "the database is in use by another program");
      if (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT)
        throw Error(ErrorCode::ReadOnly, name_, "the database file is read-only");
      throw Error(ErrorCode::Io, name_,
                  "cannot open the file for writing (system error " + std::to_string(err) + ")", -1,
                  {.system_error = err});
    }
    // Share modes keep out Windows programs only; the range lock also keeps
    // out our POSIX build when both run on one machine under Wine.
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(kWriterLockOffset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(kWriterLockOffset >> 32);
    if (!LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    static_cast<DWORD>(kWriterLockLength), 0, &ov)) {
      const DWORD err = GetLastError();
      // A file system without range locks: the share modes still hold.
      if (err != ERROR_NOT_SUPPORTED && err != ERROR_INVALID_FUNCTION) {
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
          throw Error(ErrorCode::Locked, name_, "the database is in use by another program");
        throw Error(ErrorCode::Io, name_, "cannot lock the file (system error " + std::to_string(err) + ")");
      }
    }
    write_ = std::move(handle);
    write_pos_ = 0;
  }
  // Written bytes are in the system's cache, where every reader sees them;
  // when they go to disk is sync()'s business, not the lock's.
  void release_write() override {
    if (!write_.valid()) return;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(kWriterLockOffset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(kWriterLockOffset >> 32);
    // Closing the handle drops the lock too, should unlocking fail.
    UnlockFileEx(write_.get(), 0, static_cast<DWORD>(kWriterLockLength), 0, &ov);
    write_.reset();
  }
  bool write_held() const override { return write_.valid(); }
  void write(uint64_t offset, std::span<const uint8_t> data) override {
    if (!write_.valid()) throw Error(ErrorCode::InvalidArgument, name_, "write without write access");
    size_t done = 0;
    while (done < data.size()) {
      uint64_t at = offset + done;
      DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
      DWORD put = 0;
      if (!seek(write_.get(), write_pos_, at) ||
          !WriteFile(write_.get(), data.data() + done, want, &put, nullptr) || put == 0) {
        const DWORD err = GetLastError();
        write_pos_ = kUnknown;
        throw Error(ErrorCode::Io, name_, "write failed at offset " + std::to_string(at), -1,
                    {.system_error = err});
      }
      done += put;
      write_pos_ = at + put;
    }
  }
  void sync() override {
    if (write_.valid()) {
      if (!FlushFileBuffers(write_.get())) {
        const DWORD err = GetLastError();
        throw Error(ErrorCode::Io, name_,
                    "flushing the file to disk failed (system error " + std::to_string(err) + ")", -1,
                    {.system_error = err});
      }
      return;
    }
    // Flushing needs a handle with write access; sharing everything, it
    // keeps nobody out for the moment it is open.
    const Handle h(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) throw Error(ErrorCode::Io, name_, "cannot open the file to flush it to disk");
    const BOOL ok = FlushFileBuffers(h.get());
    const DWORD err = ok ? 0 : GetLastError();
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
  Handle read_;
  Handle write_;  // while write access is held
  uint64_t size_ = 0;
  // Where each handle's file pointer stands (kUnknown after a failure).
  mutable uint64_t read_pos_ = 0;
  mutable uint64_t write_pos_ = 0;
};

}  // namespace

std::unique_ptr<File> open_file(const std::filesystem::path& path, OpenMode mode) {
  return std::make_unique<WinFile>(path, mode);
}

}  // namespace jet

#endif  // _WIN32
