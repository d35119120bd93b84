// libFuzzer target: open any bytes as a database and dump everything. The
// only acceptable failure is a jet::Error; anything else (a crash, another
// exception, a sanitizer report, a hang) is a bug in the engine.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <streambuf>

#include "jet/database.h"
#include "jet/storage/file.h"
#include "tools/dump/canonical_json.h"

namespace {

// Swallows the dump's output; the dump still decodes every value.
class NullBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullBuffer buffer;
  std::ostream out(&buffer);
  try {
    auto db = jet::Database::open(jet::memory_file("fuzz.mdb", std::span<const uint8_t>(data, size)));
    jetdump::dump(*db, out);
  } catch (const jet::Error&) {
    // Damaged input reported cleanly: the expected outcome for most inputs.
  }
  return 0;
}
