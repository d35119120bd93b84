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

// The same database stored under another key: `key` in the header and every
// page after page 0 encoded with its own key, as Access's "Encrypt Database"
// leaves a file; key 0 gives the plain twin. Throws when `bytes` is not a
// Jet 3 or Jet 4 database of whole pages.
std::vector<uint8_t> with_key(std::vector<uint8_t> bytes, uint32_t key);
// Copies `from` to `to` as a writable encoded twin.
void copy_encoded(const std::filesystem::path& from, const std::filesystem::path& to, uint32_t key);
// The key in a database's header (0: plain).
uint32_t header_key(const std::vector<uint8_t>& bytes);

// The folder of Access-made encoded databases beside the fixtures
// ($MARLOVENT_ENCODED, else `encoded` beside the fixture folder), or an empty
// path when it is absent.
std::filesystem::path encoded_dir();

// The folder of real Access-made databases beside the fixtures
// ($MARLOVENT_CORPUS, else `corpus` beside the fixture folder), or an empty
// path when it is absent.
std::filesystem::path corpus_dir();
// The Spanish offices' Access files ($MARLOVENT_CORPUS_ES, else `corpus-es`
// beside the fixture folder), mostly in the Spanish sort orders; empty when
// absent.
std::filesystem::path corpus_es_dir();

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
#define REQUIRE_FIXTURES()                                                         \
  do {                                                                             \
    if (testsupport::fixtures_dir().empty()) GTEST_SKIP() << "no shared fixtures"; \
  } while (0)
