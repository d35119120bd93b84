// A table definition's row count is a claim: Access lets it drift, and
// damage can make it anything. No allocation is sized by it beyond what
// the file could hold, so a huge count changes nothing that is read or
// looked up; the first deletion sets it right.
#include <gtest/gtest.h>

#include "jet/check/checker.h"
#include "jet/database.h"
#include "jet/query/delete_statement.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"

namespace {

using namespace querytest;

struct DamagedRowCount : ::testing::TestWithParam<jet::Version> {
  testsupport::TempDir dir;
  std::filesystem::path path = dir.path() / "t.mdb";

  // t(id, k): 300 rows, k = id % 10, no index, so that an equality
  // selection on k goes through the engine's lookup hash; then the row
  // count in its definition is set to `count`.
  void SetUp() override {
    jet::Builder b(path, {GetParam(), 44000});
    const auto t = b.add_table({"t", {{"id", jet::ColumnType::Long}, {"k", jet::ColumnType::Long}}, {}});
    for (int i = 1; i <= 300; ++i) {
      std::vector<jet::Value> row = {L(i), L(i % 10)};
      b.add_row(t, row);
    }
    b.finish();
    const uint32_t page = jet::Database::open(path)->table("t").page;
    const size_t at = page * (GetParam() == jet::Version::Jet3 ? 2048u : 4096u) +
                      (GetParam() == jet::Version::Jet3 ? 0x0Cu : 0x10u);
    auto bytes = testsupport::read_file(path);
    for (int k = 0; k < 4; ++k)
      bytes[at + static_cast<size_t>(k)] = static_cast<uint8_t>(0xC0000000u >> (8 * k));
    testsupport::write_file(path, bytes);
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
};

TEST_P(DamagedRowCount, SelectionsAndDeletionsGoOnAsIfItWereRight) {
  auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
  ASSERT_EQ(db->table("t").row_count, 0xC0000000u);
  EXPECT_EQ(db->open_recordset("select * from t where k = 3")->size(), 30u);
  EXPECT_EQ(db->open_recordset("select * from t where k = 4 and id = 14")->size(), 1u);
  EXPECT_GE(db->query_stats().hashes_built, 1u);
  auto all = db->open_recordset("t");
  all->move_last();
  EXPECT_EQ(all->record_count(), 300);
  all.reset();
  EXPECT_EQ(jet::execute_delete(*db, "DELETE FROM t WHERE k = 3"), 30u);
  EXPECT_EQ(db->open_recordset("select * from t where k = 3")->size(), 0u);
  db.reset();
  // The deletion put the count right before it wrote, as it does with
  // what a cut-off deletion leaves.
  const jet::check::Report r = jet::check::check_file(path);
  EXPECT_TRUE(r.ok()) << r.problems.front().message;
  EXPECT_EQ(jet::Database::open(path)->table("t").row_count, 270u);
}

INSTANTIATE_TEST_SUITE_P(Versions, DamagedRowCount, ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
