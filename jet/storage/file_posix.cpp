// The database file on POSIX systems: a descriptor for reading, and a
// second one for writing, taken with write access, that holds the writers'
// locks.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "jet/error.h"
#include "jet/storage/file.h"
#include "jet/storage/file_platform.h"

namespace jet {
namespace {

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
      if (err == EACCES || err == EROFS || err == EPERM)
        throw Error(ErrorCode::ReadOnly, name_, "the database file is read-only");
      throw Error(ErrorCode::Io, name_,
                  std::string("cannot open the file for writing: ") + std::strerror(err), -1,
                  {.system_error = err});
    }
    // The lock belongs to this open file description: a second process of
    // ours (or a second open in this one) is refused until we let go.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK)
        throw Error(ErrorCode::Locked, name_, "the database is in use by another program");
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

}  // namespace

std::unique_ptr<File> open_file(const std::filesystem::path& path, OpenMode mode) {
  return std::make_unique<PosixFile>(path, mode);
}

}  // namespace jet

#endif  // !_WIN32
