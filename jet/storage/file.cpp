#include "jet/storage/file.h"

#include <cstring>
#include <vector>

#include "jet/error.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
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
  MemoryFile(std::string name, std::span<const uint8_t> bytes)
      : name_(std::move(name)), bytes_(bytes.begin(), bytes.end()) {}
  uint64_t size() const override { return bytes_.size(); }
  void read(uint64_t offset, std::span<uint8_t> out) const override {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset)
      throw Error(ErrorCode::Io, name_, "read past the end of the file");
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
  }
  const std::string& name() const override { return name_; }

 private:
  std::string name_;
  std::vector<uint8_t> bytes_;
};

#ifdef _WIN32

std::string last_error_text() {
  DWORD code = GetLastError();
  return "system error " + std::to_string(code);
}

class WinFile final : public File {
 public:
  WinFile(const std::filesystem::path& path, OpenMode mode) : name_(path_to_utf8(path)) {
    // Reading shares everything: Access may have the file open for writing.
    DWORD access = GENERIC_READ;
    (void)mode;
    handle_ = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
        throw Error(ErrorCode::NotFound, name_, "file not found");
      if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        throw Error(ErrorCode::Locked, name_, "the file is in use by another program");
      throw Error(ErrorCode::Io, name_, "cannot open the file (" + last_error_text() + ")");
    }
    LARGE_INTEGER sz;
    if (!GetFileSizeEx(handle_, &sz)) {
      CloseHandle(handle_);
      throw Error(ErrorCode::Io, name_, "cannot read the file size");
    }
    size_ = static_cast<uint64_t>(sz.QuadPart);
  }
  ~WinFile() override { CloseHandle(handle_); }
  uint64_t size() const override { return size_; }
  void read(uint64_t offset, std::span<uint8_t> out) const override {
    size_t done = 0;
    while (done < out.size()) {
      OVERLAPPED ov{};
      uint64_t at = offset + done;
      ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
      ov.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, out.data() + done, want, &got, &ov) || got == 0)
        throw Error(ErrorCode::Io, name_, "read failed at offset " + std::to_string(at));
      done += got;
    }
  }
  const std::string& name() const override { return name_; }

 private:
  std::string name_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
};

#else

class PosixFile final : public File {
 public:
  PosixFile(const std::filesystem::path& path, OpenMode mode) : name_(path_to_utf8(path)) {
    (void)mode;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    size_ = static_cast<uint64_t>(st.st_size);
  }
  ~PosixFile() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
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

 private:
  std::string name_;
  int fd_ = -1;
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

std::unique_ptr<File> memory_file(std::string name, std::span<const uint8_t> bytes) {
  return std::make_unique<MemoryFile>(std::move(name), bytes);
}

}  // namespace jet
