// The slots of freed long-value rows. Access leaves them with flags 0xC000
// and nothing else, at zero length (the offset is where the row ended), the
// page's free space counting the reclaimed bytes: checked on the slots
// Access itself freed in the shared fixtures. Ours get the same flags but
// keep their bytes where they were, so that a page write cut short by a
// power cut cannot move another row's bytes; the free space then still
// counts them as used, and every other value reads back whole. Jet 3 and
// Jet 4.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "jet/builder/builder.h"
#include "jet/data/data_page.h"
#include "jet/data/long_value.h"
#include "jet/data/make_value.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/rows/row_decoder.h"
#include "tests/support/built_db.h"
#include "tests/support/fixtures.h"

namespace {

struct Seen {
  size_t freed = 0;  // deleted slots on long-value pages
  std::vector<std::string> problems;
};

// Looks at every long-value page of the file.
Seen freed_slots(const std::vector<uint8_t>& file, const std::string& name, bool zero_length) {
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
        if (zero_length && start != end) seen.problems.push_back(where + ": a freed slot that keeps bytes");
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
    const Seen s = freed_slots(bytes, path.filename().string(), true);
    freed[bytes[0x14] == 0 ? 0 : 1] += s.freed;
    for (const auto& p : s.problems) ADD_FAILURE() << p;
  }
  EXPECT_GT(freed[0], 0u) << "no Jet 3 slot that Access freed";
  EXPECT_GT(freed[1], 0u) << "no Jet 4 slot that Access freed";
}

class FreedSlotsOfOurs : public ::testing::TestWithParam<jet::Version> {};

// Values of one LVAL row and chains, side by side on shared pages; every
// other row with a value outside the row goes, and then the rest.
TEST_P(FreedSlotsOfOurs, AreFlaggedAndKeepTheirBytesInPlace) {
  const jet::Version v = GetParam();
  testsupport::TempDir tmp;
  const auto path = tmp.path() / "lv.mdb";
  std::map<int32_t, std::string> values;
  testsupport::build_file(path, v, [&](jet::Builder& b) {
    jet::TableDesign t;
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
  });
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "all rows" : "every other row");
    const std::vector<uint8_t> before = testsupport::read_file(path);
    {
      auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
      const auto& t = db->table("t");
      std::vector<jet::RowId> ids;
      jet::scan_rows(*db, t, [&](const jet::RowLocation& l) { ids.push_back(l.id); });
      for (size_t i = 0; i < ids.size(); ++i)
        if (all || i % 2 == 0) db->delete_row(t, ids[i]);
      db->end_writes();
      jet::RowDecoder dec(jet::pager_of(*db), t);
      std::vector<jet::Value> row;
      size_t left = 0;
      jet::scan_rows(*db, t, [&](const jet::RowLocation& l) {
        dec.decode(l.bytes, l.data_page, row);
        EXPECT_EQ(row[1].s, values.at(static_cast<int32_t>(row[0].i))) << "row " << row[0].i;
        ++left;
      });
      EXPECT_EQ(left, all ? 0u : values.size() / 2);
    }
    const std::vector<uint8_t> after = testsupport::read_file(path);
    const Seen s = freed_slots(after, "lv.mdb", false);
    EXPECT_GT(s.freed, 0u);
    for (const auto& p : s.problems) ADD_FAILURE() << p;
    // On every long-value page only slot entries changed, and of those only
    // their flags.
    const jet::Format& f = v == jet::Version::Jet3 ? jet::kJet3 : jet::kJet4;
    for (size_t p = 1; (p + 1) * f.page_size <= after.size(); ++p) {
      const size_t base = p * f.page_size;
      if (after[base] != 0x01 || std::memcmp(&after[base + 4], "LVAL", 4) != 0) continue;
      const size_t n =
          static_cast<size_t>(after[base + f.data_row_count] | (after[base + f.data_row_count + 1] << 8));
      for (size_t i = 0; i < f.page_size; ++i) {
        const size_t at = base + i;
        const bool slot_flags =
            i >= f.data_row_table && i < f.data_row_table + 2 * n && (i - f.data_row_table) % 2 == 1;
        if (slot_flags) {
          EXPECT_EQ(after[at] & 0x1F, before[at] & 0x1F) << "page " << p << " byte " << i;
        } else {
          EXPECT_EQ(after[at], before[at]) << "page " << p << " byte " << i;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, FreedSlotsOfOurs,
                         ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
