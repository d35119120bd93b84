// Waits until a file's pages are on disk, so that their write-back does not
// run during the phases a benchmark measures next.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace bench {

inline void settle(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace bench
