// The only door to the operating system: a file of bytes that can be read
// at an offset, and (later) written, flushed and locked. Win32 and POSIX
// implementations live behind it; tests use an in-memory one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace jet {

enum class OpenMode {
  ReadOnly,      // never writes; other programs may read and write meanwhile
  SharedUpdate,  // may write later; other programs may keep the file open
};

class File {
 public:
  virtual ~File() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly out.size() bytes at offset; throws jet::Error (Io) when the
  // file is shorter or the read fails.
  virtual void read(uint64_t offset, std::span<uint8_t> out) const = 0;
  // The name used in error messages (the path as UTF-8).
  virtual const std::string& name() const = 0;
};

std::unique_ptr<File> open_file(const std::filesystem::path& path, OpenMode mode);

// An immutable in-memory file, for tests and the fuzzer.
std::unique_ptr<File> memory_file(std::string name, std::span<const uint8_t> bytes);

// UTF-8 form of a path for messages, on every platform.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace jet
