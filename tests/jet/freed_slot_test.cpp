// The slots of freed long-value rows look as Access leaves them: flags
// 0xC000 and nothing else, zero length (the offset is where the row ended),
// the page's free space counting the reclaimed bytes. Checked on the slots
// Access itself freed in the shared fixtures, and on those our deletions
// free, Jet 3 and Jet 4.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "jet/data/data_page.h"
#include "jet/data/long_value.h"
#include "jet/data/make_value.h"
#include "jet/database.h"
#include "jet/write/builder.h"
#include "tests/support/fixtures.h"

namespace {

struct Seen {
  size_t freed = 0;  // deleted slots on long-value pages
  std::vector<std::string> problems;
};

// Looks at every long-value page of the file.
Seen freed_slots(const std::vector<uint8_t>& file, const std::string& name) {
  Seen seen;
  if (file.size() < 0x15) return seen;
  const jet::Format& f = file[0x14] == 0 ? jet::kJet3 : jet::kJet4;
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(file[at] | (file[at + 1] << 8)); };
  for (size_t p = 1; (p + 1) * f.page_size <= file.size(); ++p) {
    const size_t base = p * f.page_size;
    if (file[base] != 0x01 || std::memcmp(&file[base + 4], "LVAL", 4) != 0) continue;
    const uint16_t n = u16(base + f.data_row_count);
    if (f.data_row_table + 2u * n > f.page_size) continue;
    size_t used = 0, end = f.page_size;
    for (uint16_t i = 0; i < n; ++i) {
      const uint16_t raw = u16(base + f.data_row_table + 2u * i);
      const size_t start = raw & 0x1FFF;
      const std::string where = name + " page " + std::to_string(p) + " slot " + std::to_string(i);
      if (raw & 0x8000) {
        ++seen.freed;
        if ((raw & 0xE000) != 0xC000) seen.problems.push_back(where + ": flags other than 0xC000");
        if (start != end) seen.problems.push_back(where + ": a freed slot that keeps bytes");
      }
      if (start <= end) used += end - start;
      end = start;
    }
    const size_t free_space = f.page_size - f.data_row_table - 2u * n - used;
    if (u16(base + f.data_free) != free_space)
      seen.problems.push_back(name + " page " + std::to_string(p) +
                              ": free space does not count the freed bytes");
  }
  return seen;
}

TEST(FreedSlots, AccessFreesLongValueRowsToZeroLength) {
  REQUIRE_FIXTURES();
  size_t freed[2] = {0, 0};
  for (const auto& path : testsupport::fixture_databases()) {
    if (path.parent_path().filename() != "access") continue;
    const auto bytes = testsupport::read_file(path);
    const Seen s = freed_slots(bytes, path.filename().string());
    freed[bytes[0x14] == 0 ? 0 : 1] += s.freed;
    for (const auto& p : s.problems) ADD_FAILURE() << p;
  }
  EXPECT_GT(freed[0], 0u) << "no Jet 3 slot that Access freed";
  EXPECT_GT(freed[1], 0u) << "no Jet 4 slot that Access freed";
}

class FreedSlotsOfOurs : public ::testing::TestWithParam<jet::Version> {};

// Values of one LVAL row and chains, side by side on shared pages; every
// other row with a value outside the row goes, and then the rest.
TEST_P(FreedSlotsOfOurs, LookLikeThoseAccessLeaves) {
  const jet::Version v = GetParam();
  testsupport::TempDir tmp;
  const auto path = tmp.path() / "lv.mdb";
  std::map<int32_t, std::string> values;
  {
    jet::BuildOptions o;
    o.version = v;
    o.creation_date = 45000;
    jet::Builder b(path, o);
    jet::TableSpec t;
    t.name = "t";
    t.columns = {{"n", jet::ColumnType::Long}, {"nota", jet::ColumnType::Ole}};
    const auto id = b.add_table(t);
    const size_t sizes[] = {300, 90, 5000, 700, 20, 12000, 150, 2500, 64, 9000, 400};
    for (int32_t n = 0; n < 44; ++n) {
      std::string s(sizes[static_cast<size_t>(n) % std::size(sizes)], '\0');
      for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 13 + static_cast<size_t>(n));
      values[n] = s;
      const jet::Value row[] = {jet::make_long(n), jet::make_ole(s)};
      b.add_row(id, row);
    }
    b.finish();
  }
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "all rows" : "every other row");
    {
      auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
      const auto& t = db->table("t");
      std::vector<jet::RowId> ids;
      db->scan(t, [&](const jet::RowLocation& l) { ids.push_back(l.id); });
      for (size_t i = 0; i < ids.size(); ++i)
        if (all || i % 2 == 0) db->delete_row(t, ids[i]);
      db->end_writes();
      jet::RowDecoder dec(db->pager(), t);
      std::vector<jet::Value> row;
      size_t left = 0;
      db->scan(t, [&](const jet::RowLocation& l) {
        dec.decode(l.bytes, l.data_page, row);
        EXPECT_EQ(row[1].s, values.at(static_cast<int32_t>(row[0].i))) << "row " << row[0].i;
        ++left;
      });
      EXPECT_EQ(left, all ? 0u : values.size() / 2);
    }
    const Seen s = freed_slots(testsupport::read_file(path), "lv.mdb");
    EXPECT_GT(s.freed, 0u);
    for (const auto& p : s.problems) ADD_FAILURE() << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, FreedSlotsOfOurs,
                         ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
