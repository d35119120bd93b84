// While this program holds write access (which shares only reading), nobody
// else can change the file: the queries made meanwhile do not ask the file
// for its state, yet a change another program made before we took write
// access, or after we gave it back, is still seen.
#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"
#include "tests/support/forwarding_file.h"

namespace {

using namespace querytest;

// A file that counts how often it is asked for its state.
class CountingFile final : public testsupport::ForwardingFile {
 public:
  CountingFile(std::unique_ptr<jet::File> inner, int& stamps)
      : ForwardingFile(std::move(inner)), stamps_(stamps) {}
  jet::FileStamp stamp() const override {
    ++stamps_;
    return ForwardingFile::stamp();
  }

 private:
  int& stamps_;
};

// t(id, k): 200 rows, k = id % 10, with or without an index on k.
std::shared_ptr<std::vector<uint8_t>> build(jet::Version v, bool index) {
  testsupport::TempDir dir;
  const auto path = dir.path() / "t.mdb";
  jet::Builder b(path, {v, 44000});
  jet::TableDesign spec{"t", {{"id", jet::ColumnType::Long}, {"k", jet::ColumnType::Long}}, {}};
  if (index) spec.indexes.push_back({"k", {{"k"}}});
  const auto t = b.add_table(spec);
  for (int i = 1; i <= 200; ++i) b.add_row(t, std::vector<jet::Value>{L(i), L(i % 10)});
  b.finish();
  return std::make_shared<std::vector<uint8_t>>(testsupport::read_file(path));
}

struct WriteHoldWatch : ::testing::TestWithParam<std::tuple<jet::Version, bool>> {
  std::shared_ptr<std::vector<uint8_t>> bytes = build(std::get<0>(GetParam()), std::get<1>(GetParam()));
  int stamps = 0;
  std::unique_ptr<jet::Database> open_counted() {
    auto db = jet::Database::open(std::make_unique<CountingFile>(jet::memory_file("t.mdb", bytes), stamps));
    db->set_write_release(jet::Database::WriteRelease::ByCaller);
    return db;
  }
  static size_t count(jet::Database& db, int k) {
    jet::Params p;
    p.set("pk", L(k));
    return db.open_recordset("select * from t where k = [pk]", p)->size();
  }
};

TEST_P(WriteHoldWatch, QueriesWhileWriteAccessIsHeldDoNotAskTheFile) {
  auto db = open_counted();
  EXPECT_EQ(count(*db, 3), 20u);
  db->open_recordset("select * from t where k = 3")->delete_current();
  ASSERT_TRUE(jet::pager_of(*db).file().write_held());
  const int before = stamps;
  for (int i = 0; i < 50; ++i) EXPECT_EQ(count(*db, i % 10), i % 10 == 3 ? 19u : 20u);
  EXPECT_EQ(stamps, before);
  db->end_writes();
  EXPECT_FALSE(jet::pager_of(*db).file().write_held());
  const int released = stamps;
  EXPECT_EQ(count(*db, 3), 19u);
  EXPECT_GT(stamps, released) << "once write access is back, each query looks again";
}

TEST_P(WriteHoldWatch, ADeletionByAnotherProgramBeforeWeTakeWriteAccessIsSeen) {
  auto db = open_counted();
  auto other = jet::Database::open(jet::memory_file("t.mdb", bytes));
  EXPECT_EQ(count(*db, 3), 20u);
  EXPECT_EQ(count(*db, 4), 20u);
  other->open_recordset("select * from t where k = 3")->delete_current();
  other->end_writes();
  // Our own deletion takes write access after the other program's.
  db->open_recordset("select * from t where k = 4")->delete_current();
  ASSERT_TRUE(jet::pager_of(*db).file().write_held());
  EXPECT_EQ(count(*db, 3), 19u);
  EXPECT_EQ(count(*db, 4), 19u);
  EXPECT_EQ(count(*db, 5), 20u);
  db->end_writes();
  EXPECT_EQ(count(*db, 3), 19u);
  EXPECT_EQ(count(*db, 4), 19u);
}

TEST_P(WriteHoldWatch, ADeletionByAnotherProgramAfterWeGaveWriteAccessBackIsSeen) {
  auto db = open_counted();
  auto other = jet::Database::open(jet::memory_file("t.mdb", bytes));
  db->open_recordset("select * from t where k = 4")->delete_current();
  EXPECT_EQ(count(*db, 3), 20u);
  db->end_writes();
  other->open_recordset("select * from t where k = 3")->delete_current();
  other->end_writes();
  EXPECT_EQ(count(*db, 3), 19u);
  EXPECT_EQ(count(*db, 4), 19u);
  EXPECT_EQ(db->open_recordset("select * from t")->size(), 198u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriteHoldWatch,
                         ::testing::Combine(::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                                            ::testing::Bool()),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param) == jet::Version::Jet3 ? "Jet3"
                                                                                                  : "Jet4") +
                                  (std::get<1>(param_info.param) ? "Indexed" : "Hashed");
                         });

}  // namespace
