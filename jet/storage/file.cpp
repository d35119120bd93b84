#include "jet/storage/file.h"

#include <algorithm>
#include <cstring>

#include "jet/error.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace jet {

std::string path_to_utf8(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

namespace {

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

class WinFile final : public File {
 public:
  WinFile(const std::filesystem::path& path, OpenMode mode) : path_(path), name_(path_to_utf8(path)) {
    (void)mode;
    // Reading shares everything: Access may have the file open for writing.
    read_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (read_ == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
        throw Error(ErrorCode::NotFound, name_, "file not found");
      if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        throw Error(ErrorCode::Locked, name_, "the file is in use by another program");
      throw Error(ErrorCode::Io, name_, "cannot open the file (system error " + std::to_string(err) + ")");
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
  FileStamp stamp() const override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(read_, &info)) return {size(), 0};
    const uint64_t ticks =
        (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    return {(static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
            (static_cast<int64_t>(ticks) - 116444736000000000) * 100};  // 100 ns units since 1601 -> ns since 1970
  }
  void read(uint64_t offset, std::span<uint8_t> out) const override {
    HANDLE h = write_ != INVALID_HANDLE_VALUE ? write_ : read_;
    size_t done = 0;
    while (done < out.size()) {
      OVERLAPPED ov{};
      uint64_t at = offset + done;
      ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
      ov.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(h, out.data() + done, want, &got, &ov) || got == 0)
        throw Error(ErrorCode::Io, name_, "read failed at offset " + std::to_string(at));
      done += got;
    }
  }
  const std::string& name() const override { return name_; }

  void acquire_write() override {
    if (write_ != INVALID_HANDLE_VALUE) return;
    // Sharing only reading: this open fails while anybody else holds the
    // file open for writing, and keeps others from opening it for writing
    // until we let go.
    write_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (write_ == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        throw Error(ErrorCode::Locked, name_, "the database is in use by another program");
      if (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT)
        throw Error(ErrorCode::ReadOnly, name_, "the database file is read-only");
      throw Error(ErrorCode::Io, name_, "cannot open the file for writing (system error " + std::to_string(err) + ")");
    }
  }
  // Written bytes are in the system's cache, where every reader sees them;
  // when they go to disk is sync()'s business, not the lock's.
  void release_write() override {
    if (write_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(write_);
    write_ = INVALID_HANDLE_VALUE;
  }
  bool write_held() const override { return write_ != INVALID_HANDLE_VALUE; }
  void write(uint64_t offset, std::span<const uint8_t> data) override {
    if (write_ == INVALID_HANDLE_VALUE) throw Error(ErrorCode::InvalidArgument, name_, "write without write access");
    size_t done = 0;
    while (done < data.size()) {
      OVERLAPPED ov{};
      uint64_t at = offset + done;
      ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
      ov.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
      DWORD put = 0;
      if (!WriteFile(write_, data.data() + done, want, &put, &ov) || put == 0)
        throw Error(ErrorCode::Io, name_, "write failed at offset " + std::to_string(at));
      done += put;
    }
  }
  void sync() override {
    if (write_ != INVALID_HANDLE_VALUE) {
      if (!FlushFileBuffers(write_)) throw Error(ErrorCode::Io, name_, "flushing the file to disk failed");
      return;
    }
    // Flushing needs a handle with write access; sharing everything, it
    // keeps nobody out for the moment it is open.
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw Error(ErrorCode::Io, name_, "cannot open the file to flush it to disk");
    const BOOL ok = FlushFileBuffers(h);
    CloseHandle(h);
    if (!ok) throw Error(ErrorCode::Io, name_, "flushing the file to disk failed");
  }

 private:
  std::filesystem::path path_;
  std::string name_;
  HANDLE read_ = INVALID_HANDLE_VALUE;
  HANDLE write_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
};

#else

class PosixFile final : public File {
 public:
  PosixFile(const std::filesystem::path& path, OpenMode mode) : path_(path), name_(path_to_utf8(path)) {
    (void)mode;
    // Non-blocking, so that a FIFO or a device is refused below instead of
    // waiting forever for a writer; a regular file then reads as usual.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
      int err = errno;
      if (err == ENOENT) throw Error(ErrorCode::NotFound, name_, "file not found");
      throw Error(ErrorCode::Io, name_, std::string("cannot open the file: ") + std::strerror(err));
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
        throw Error(ErrorCode::Io, name_, "read failed at offset " + std::to_string(offset + done));
      done += static_cast<size_t>(got);
    }
  }
  const std::string& name() const override { return name_; }

  void acquire_write() override {
    if (wfd_ >= 0) return;
    const std::filesystem::path dir = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
    // A file or folder without any write permission bit is read-only by
    // intent, even for a user (root) whom the system would let write.
    auto no_write_bits = [](const std::filesystem::path& p) {
      struct stat st {};
      return ::stat(p.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    };
    if (::access(dir.c_str(), W_OK) != 0 || no_write_bits(dir))
      throw Error(ErrorCode::ReadOnly, name_, "the folder of the database is read-only");
    if (no_write_bits(path_)) throw Error(ErrorCode::ReadOnly, name_, "the database file is read-only");
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (err == EACCES || err == EROFS || err == EPERM)
        throw Error(ErrorCode::ReadOnly, name_, "the database file is read-only");
      throw Error(ErrorCode::Io, name_, std::string("cannot open the file for writing: ") + std::strerror(err));
    }
    // The lock belongs to this open file description: a second process of
    // ours (or a second open in this one) is refused until we let go.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) throw Error(ErrorCode::Locked, name_, "the database is in use by another program");
      throw Error(ErrorCode::Io, name_, std::string("cannot lock the file: ") + std::strerror(err));
    }
    wfd_ = fd;
  }
  // Written bytes are in the system's cache, where every reader sees them;
  // when they go to disk is sync()'s business, not the lock's.
  void release_write() override {
    if (wfd_ < 0) return;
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
        throw Error(ErrorCode::Io, name_, "write failed at offset " + std::to_string(offset + done));
      done += static_cast<size_t>(put);
    }
  }
  // Any descriptor of the file flushes its data, so a flush that falls due
  // after the lock was given back needs no new one.
  void sync() override {
    if (::fdatasync(wfd_ >= 0 ? wfd_ : fd_) != 0)
      throw Error(ErrorCode::Io, name_, std::string("flushing the file to disk failed: ") + std::strerror(errno));
  }

 private:
  std::filesystem::path path_;
  std::string name_;
  int fd_ = -1;
  int wfd_ = -1;
  uint64_t size_ = 0;
};

#endif

}  // namespace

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
