#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "jet/storage/header.h"
#include "jet/storage/rc4.h"

namespace fs = std::filesystem;

namespace testsupport {

fs::path fixtures_dir() {
  const char* env = std::getenv("MARLOVENT_FIXTURES");
  fs::path p = env && *env ? fs::path(env) : fs::path(MARLOVENT_FIXTURES_DEFAULT);
  std::error_code ec;
  return fs::is_directory(p, ec) ? p : fs::path();
}

std::vector<fs::path> fixture_databases() {
  std::vector<fs::path> out;
  fs::path dir = fixtures_dir();
  if (dir.empty()) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".mdb") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

void copy_writable(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

namespace {

// A folder of shared databases: the one `env` names, else `name` beside the
// fixtures; empty when it is not a folder.
fs::path shared_dir(const char* env, const char* name) {
  const char* given = std::getenv(env);
  fs::path p;
  if (given && *given) {
    p = given;
  } else {
    const fs::path fixtures = fixtures_dir();
    if (fixtures.empty()) return {};
    p = fixtures.parent_path() / name;
  }
  std::error_code ec;
  return fs::is_directory(p, ec) ? p : fs::path();
}

}  // namespace

fs::path encoded_dir() {
  return shared_dir("MARLOVENT_ENCODED", "encoded");
}

fs::path corpus_dir() {
  return shared_dir("MARLOVENT_CORPUS", "corpus");
}

fs::path corpus_es_dir() {
  return shared_dir("MARLOVENT_CORPUS_ES", "corpus-es");
}

uint32_t header_key(const std::vector<uint8_t>& bytes) {
  const jet::Header h = jet::decode_header(bytes, "header");
  return h.db_key;
}

std::vector<uint8_t> with_key(std::vector<uint8_t> bytes, uint32_t key) {
  const jet::Header h = jet::decode_header(bytes, "database");
  const size_t page_size = h.format().page_size;
  if (bytes.size() % page_size != 0) throw std::invalid_argument("not a whole number of pages");
  jet::toggle_header_mask(bytes, h.version);
  for (int i = 0; i < 4; ++i) bytes[0x3E + static_cast<size_t>(i)] = static_cast<uint8_t>(key >> (8 * i));
  jet::toggle_header_mask(bytes, h.version);
  for (size_t n = 1; n < bytes.size() / page_size; ++n) {
    const std::span<uint8_t> page(bytes.data() + n * page_size, page_size);
    if (h.db_key != 0) jet::apply_page_key(h.db_key, static_cast<uint32_t>(n), page);
    if (key != 0) jet::apply_page_key(key, static_cast<uint32_t>(n), page);
  }
  return bytes;
}

void copy_encoded(const fs::path& from, const fs::path& to, uint32_t key) {
  write_file(to, with_key(read_file(from), key));
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = fs::temp_directory_path() / ("marlovent-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace testsupport
