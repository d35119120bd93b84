// Helpers for tests: where the shared fixtures are, temporary folders, and
// reading files whole.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The shared fixture folder ($MARLOVENT_FIXTURES, else ../shared/fixtures
// beside the repository), or an empty path when it is absent.
std::filesystem::path fixtures_dir();

// Every .mdb under the fixture folder, sorted; empty when absent.
std::vector<std::filesystem::path> fixture_databases();

// Copies a fixture to `to` as a writable file (the shared fixtures are
// read-only, and a file without write permission is refused for writing).
void copy_writable(const std::filesystem::path& from, const std::filesystem::path& to);

std::vector<uint8_t> read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);

// A fresh temporary folder, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport

// Skips the current test when the fixtures are absent.
#define REQUIRE_FIXTURES()                                                        \
  do {                                                                            \
    if (testsupport::fixtures_dir().empty()) GTEST_SKIP() << "no shared fixtures"; \
  } while (0)
