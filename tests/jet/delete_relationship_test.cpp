// Relationships on deletion, on a copy of an Access-made database where
// Table1.otherfk1 refers to Table2.id with cascading deletes and
// Table1.otherfk2 refers to Table3.id, enforced without cascade.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/rows/row_decoder.h"
#include "tests/support/fixtures.h"

namespace {

struct Db {
  testsupport::TempDir tmp;
  std::filesystem::path file;
};

// Ids of the rows of `table`, with their RowIds, keyed by the `id` column.
std::map<int64_t, jet::RowId> ids(const jet::Database& db, const std::string& table) {
  const auto& t = db.table(table);
  std::map<int64_t, jet::RowId> out;
  jet::RowDecoder dec(jet::pager_of(db), t);
  std::vector<jet::Value> row;
  const size_t id = *t.find_column("id");
  jet::scan_rows(db, t, [&](const jet::RowLocation& l) {
    dec.decode(l.bytes, l.data_page, row);
    out[row[id].i] = l.id;
  });
  return out;
}

struct RelFile {
  const char* name;
  uint32_t key;  // not 0: the fixture's encoded twin under this key
};

class Relationships : public ::testing::TestWithParam<RelFile> {
 protected:
  void SetUp() override {
    const auto src = testsupport::fixtures_dir() / "access" / GetParam().name;
    if (testsupport::fixtures_dir().empty() || !std::filesystem::exists(src)) GTEST_SKIP() << "no fixture";
    file_ = tmp_.path() / "rel.mdb";
    if (GetParam().key != 0)
      testsupport::copy_encoded(src, file_, GetParam().key);
    else
      testsupport::copy_writable(src, file_);
  }
  testsupport::TempDir tmp_;
  std::filesystem::path file_;
};

TEST_P(Relationships, EnforcedWithoutCascadeRefusesAndChangesNothing) {
  const auto bytes = testsupport::read_file(file_);
  auto db = jet::Database::open(file_, jet::OpenMode::SharedUpdate);
  try {
    db->delete_row(db->table("Table3"), ids(*db, "Table3").at(11));  // Table1 rows 1 and 2 refer to it
    ADD_FAILURE() << "deleted a referenced row";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), jet::ErrorCode::InvalidArgument);
    EXPECT_NE(std::string(e.what()).find("Table1"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Table3Table1"), std::string::npos) << e.what();
  }
  EXPECT_EQ(testsupport::read_file(file_), bytes);
  // The refusal gave write access back by itself: another writer gets in,
  // and a row nobody refers to goes.
  auto other = jet::Database::open(file_, jet::OpenMode::SharedUpdate);
  EXPECT_EQ(other->delete_row(other->table("Table3"), ids(*other, "Table3").at(12)), 1u);
  other->end_writes();
}

TEST_P(Relationships, CascadeDeletesTheReferringRowsToo) {
  {
    auto db = jet::Database::open(file_, jet::OpenMode::SharedUpdate);
    auto t2 = ids(*db, "Table2");
    // Table1 rows 1 and 2 refer to Table2 id 1.
    EXPECT_EQ(db->delete_row(db->table("Table2"), t2.at(1)), 3u);
    db->end_writes();
  }
  auto db = jet::Database::open(file_);
  auto t1 = ids(*db, "Table1");
  auto t2 = ids(*db, "Table2");
  EXPECT_FALSE(t2.count(1));
  EXPECT_FALSE(t1.count(1));
  EXPECT_FALSE(t1.count(2));
  EXPECT_TRUE(t1.count(0));
  EXPECT_TRUE(t1.count(3));
}

INSTANTIATE_TEST_SUITE_P(Jet3AndJet4, Relationships,
                         ::testing::Values(RelFile{"indexTestV1997.mdb", 0}, RelFile{"indexTestV2000.mdb", 0},
                                           RelFile{"indexTestV1997.mdb", 0xA7E0C0FE},
                                           RelFile{"indexTestV2000.mdb", 0xA7B773E0}),
                         [](const auto& p) {
                           const bool jet3 =
                               std::string_view(p.param.name).find("1997") != std::string_view::npos;
                           return std::string(jet3 ? "Jet3" : "Jet4") + (p.param.key ? "Encoded" : "");
                         });

}  // namespace

namespace {

// A data page whose rows are not packed in slot order (another row's slot
// damaged) is not rewritten: the deletion fails naming the page, and the
// file keeps every byte.
TEST(DeleteDamage, RowsOutOfOrderOnThePageRefuseTheDeletion) {
  const auto src = testsupport::fixtures_dir() / "clientes" / "clientes-edge-v2000.mdb";
  if (testsupport::fixtures_dir().empty() || !std::filesystem::exists(src)) GTEST_SKIP() << "no fixture";
  testsupport::TempDir tmp;
  const auto file = tmp.path() / "clientes.mdb";
  testsupport::copy_writable(src, file);
  jet::RowId victim;
  uint32_t page = 0;
  {
    auto db = jet::Database::open(file);
    std::map<uint32_t, std::vector<jet::RowId>> by_page;
    jet::scan_rows(*db, db->table("trabajos"),
                   [&](const jet::RowLocation& l) { by_page[l.id.page].push_back(l.id); });
    for (const auto& [p, rows] : by_page)
      if (rows.size() >= 3 && rows[0].row == 0 && rows[2].row == 2) {
        page = p;
        victim = rows[0];
        break;
      }
  }
  ASSERT_NE(page, 0u);
  auto bytes = testsupport::read_file(file);
  // Slot 2 (Jet 4 row table at 0x0E) now starts above slot 1's start.
  const size_t at = static_cast<size_t>(page) * 4096 + 0x0E + 2 * 2;
  const size_t slot1 = static_cast<size_t>(page) * 4096 + 0x0E + 2 * 1;
  const uint16_t start1 = static_cast<uint16_t>((bytes[slot1] | (bytes[slot1 + 1] << 8)) & 0x1FFF);
  const uint16_t bad = static_cast<uint16_t>(start1 + 1);
  bytes[at] = static_cast<uint8_t>(bad & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(bad >> 8);
  testsupport::write_file(file, bytes);
  auto db = jet::Database::open(file, jet::OpenMode::SharedUpdate);
  try {
    db->delete_row(db->table("trabajos"), victim);
    ADD_FAILURE() << "a damaged page was rewritten";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), jet::ErrorCode::Corrupt) << e.what();
    EXPECT_NE(std::string(e.what()).find("page " + std::to_string(page)), std::string::npos) << e.what();
  }
  db->end_writes();
  EXPECT_EQ(testsupport::read_file(file), bytes);
}

}  // namespace
