// Relationships on deletion, on a copy of an Access-made database where
// Table1.otherfk1 refers to Table2.id with cascading deletes and
// Table1.otherfk2 refers to Table3.id, enforced without cascade.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "jet/database.h"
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
  jet::RowDecoder dec(db.pager(), t);
  std::vector<jet::Value> row;
  const size_t id = *t.find_column("id");
  db.scan(t, [&](const jet::RowLocation& l) {
    dec.decode(l.bytes, l.data_page, row);
    out[row[id].i] = l.id;
  });
  return out;
}

class Relationships : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const auto src = testsupport::fixtures_dir() / "access" / GetParam();
    if (testsupport::fixtures_dir().empty() || !std::filesystem::exists(src)) GTEST_SKIP() << "no fixture";
    file_ = tmp_.path() / "rel.mdb";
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

INSTANTIATE_TEST_SUITE_P(Jet3AndJet4, Relationships, ::testing::Values("indexTestV1997.mdb", "indexTestV2000.mdb"));

}  // namespace
