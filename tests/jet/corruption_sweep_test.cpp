// Corruption sweep: many deterministic small damages (bit flips, bytes and
// u16/u32 fields overwritten with telling values) aimed at the pages a reader
// actually visits. Opening and dumping each damaged copy may succeed or give a
// jet::Error; anything else fails, and under ASan/UBSan so does any undefined
// behaviour on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/storage/file.h"
#include "tests/jet/crafted_db.h"
#include "tests/support/fixtures.h"
#include "tools/dump/canonical_json.h"

namespace {

using Buffer = std::vector<uint8_t>;

// Deterministic on every platform, unlike the standard distributions.
class SplitMix {
 public:
  explicit SplitMix(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return next() % n; }

 private:
  uint64_t s_;
};

std::string dump(const Buffer& bytes) {
  auto db = jet::Database::open(jet::memory_file("sweep.mdb", bytes));
  std::ostringstream out;
  jetdump::dump(*db, out);
  return out.str();
}

uint32_t page_size_of(const Buffer& b) {
  return b.size() > 0x14 && b[0x14] == 0 ? 2048 : 4096;
}

void put(Buffer& b, size_t at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One damage at a random place of a visited page; returns what it did.
std::string damage(Buffer& b, const std::vector<uint64_t>& pages, uint32_t ps, SplitMix& rng) {
  const uint64_t page = pages[rng.below(pages.size())];
  // Headers, offset tables and tdef fields sit near the start of a page;
  // rows and names near the end. Aim at both.
  uint64_t within = rng.below(3) == 0 ? rng.below(0x40) : rng.below(ps);
  const size_t at = static_cast<size_t>(page * ps + within);
  const uint32_t page_count = static_cast<uint32_t>(b.size() / ps);
  std::ostringstream what;
  what << "page " << page << " +" << within << ": ";
  switch (rng.below(5)) {
    case 0: {
      const int bit = static_cast<int>(rng.below(8));
      b[at] ^= static_cast<uint8_t>(1u << bit);
      what << "flip bit " << bit;
      break;
    }
    case 1: {
      const auto v = static_cast<uint8_t>(rng.next());
      b[at] = v;
      what << "byte " << int{v};
      break;
    }
    case 2: {
      static const uint16_t kU16[] = {0, 1, 2, 0xFF, 0x100, 0x1FFF, 0x4000, 0x7FFF, 0x8000, 0xC000, 0xFFFF};
      const uint16_t v = rng.below(4) == 0 ? static_cast<uint16_t>(rng.next())
                                           : kU16[rng.below(sizeof kU16 / sizeof kU16[0])];
      put(b, at, v, 2);
      what << "u16 " << v;
      break;
    }
    case 3: {
      const uint32_t kU32[] = {0,
                               1,
                               0xFFFFFFFFu,
                               0x7FFFFFFFu,
                               0x3FFFFFFFu,
                               0x40000000u | 0xFFFF,
                               page_count,
                               page_count - 1,
                               page_count << 8,
                               (page_count - 1) << 8,
                               0xFFFFFF00u,
                               2u << 8};
      const uint32_t v = rng.below(4) == 0 ? static_cast<uint32_t>(rng.next())
                                           : kU32[rng.below(sizeof kU32 / sizeof kU32[0])];
      put(b, at, v, 4);
      what << "u32 " << v;
      break;
    }
    default: {
      // A row pointer to some other page and row of the file.
      const uint32_t v =
          (static_cast<uint32_t>(rng.below(page_count + 2)) << 8) | static_cast<uint32_t>(rng.below(8));
      put(b, at, v, 4);
      what << "row pointer " << (v >> 8) << ":" << (v & 0xFF);
      break;
    }
  }
  return what.str();
}

// The pages a dump reads: page 0, and every page whose type byte matters to
// the dump (changing it changes the output or gives an error). The rest of a
// file is free or stale pages that no reader visits.
std::vector<uint64_t> visited_pages(const Buffer& original, uint32_t ps) {
  const std::string clean = dump(original);
  std::vector<uint64_t> pages = {0};
  for (uint64_t p = 1; p < original.size() / ps; ++p) {
    Buffer b = original;
    b[p * ps] ^= 0xEE;
    try {
      if (dump(b) != clean) pages.push_back(p);
    } catch (const jet::Error&) {
      pages.push_back(p);
    }
  }
  return pages;
}

void sweep(const std::string& label, const Buffer& original, int rounds) {
  const uint32_t ps = page_size_of(original);
  const std::vector<uint64_t> pages = visited_pages(original, ps);

  uint64_t seed = 0xC0FFEE;
  for (char c : label) seed = seed * 131 + static_cast<uint8_t>(c);
  SplitMix rng(seed);
  int refused = 0;
  for (int round = 0; round < rounds; ++round) {
    Buffer b = original;
    std::string what;
    const int edits = 1 + static_cast<int>(rng.below(3));
    for (int e = 0; e < edits; ++e) what += (e ? "; " : "") + damage(b, pages, ps, rng);
    try {
      dump(b);
    } catch (const jet::Error& e) {
      ++refused;
      EXPECT_EQ(std::string(e.what()).rfind("sweep.mdb", 0), 0u)
          << "message does not start with the file: " << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << label << " round " << round << " (" << what << "): not a jet::Error: " << e.what();
    } catch (...) {
      ADD_FAILURE() << label << " round " << round << " (" << what << "): an unknown exception";
    }
  }
  ::testing::Test::RecordProperty(label + "_refused", refused);
}

TEST(CorruptionSweep, CraftedDatabase) {
  sweep("crafted", crafted::build(), 1500);
}

TEST(CorruptionSweep, SmallFixtures) {
  REQUIRE_FIXTURES();
  int found = 0;
  for (const auto& p : testsupport::fixture_databases()) {
    const std::string name = p.filename().string();
    if (name != "delTestV1997.mdb" && name != "delTestV2000.mdb" && name != "testV1997.mdb" &&
        name != "overflowTestV2000.mdb")
      continue;
    ++found;
    SCOPED_TRACE(name);
    sweep(name, testsupport::read_file(p), 150);
  }
  if (found == 0) GTEST_SKIP() << "none of the small fixtures is present";
}

}  // namespace
