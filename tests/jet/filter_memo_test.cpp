// A job view reselected once a walked row, while write access is held, is
// tested from a memo of the columns its conditions read. The memo answers
// only for rows nobody else can have changed: once another program wrote
// (the generation moved), the file is read again; and a purge that uses it
// deletes exactly the rows a purge without it deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "jet/database.h"
#include "jet/storage/file.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"

namespace {

using namespace querytest;

constexpr int kRows = 400;

// t(id, k, planing): k = id % 20; planing 0 except every third row.
std::shared_ptr<std::vector<uint8_t>> build(jet::Version v) {
  testsupport::TempDir dir;
  const auto path = dir.path() / "t.mdb";
  jet::Builder b(path, {v, 44000});
  jet::TableDesign spec{
      "t",
      {{"id", jet::ColumnType::Long}, {"k", jet::ColumnType::Long}, {"planing", jet::ColumnType::Long}},
      {}};
  spec.indexes.push_back({"k", {{"k"}}});
  const auto t = b.add_table(spec);
  for (int i = 1; i <= kRows; ++i)
    b.add_row(t, std::vector<jet::Value>{L(i), L(i % 20), L(i % 3 == 0 ? 1 : 0)});
  b.finish();
  return std::make_shared<std::vector<uint8_t>>(testsupport::read_file(path));
}

constexpr const char* kSelection = "select * from t where planing = 0 and k = ?";

std::unique_ptr<jet::Recordset> reselect(jet::Database& db, int k) {
  jet::Params p;
  p.add(L(k));
  return db.open_recordset(kSelection, p);
}

std::vector<int> ids(jet::Database& db, int k) {
  std::vector<int> out;
  for (auto rs = reselect(db, k); !rs->eof(); rs->move_next())
    out.push_back(static_cast<int>(rs->field("id").i));
  return out;
}

// What the file holds, read by a fresh reader.
std::set<int> remaining(const std::shared_ptr<std::vector<uint8_t>>& bytes) {
  auto db = jet::Database::open(jet::memory_file("t.mdb", bytes));
  std::set<int> out;
  for (auto rs = db->open_recordset("select id from t"); !rs->eof(); rs->move_next())
    out.insert(static_cast<int>(rs->field("id").i));
  return out;
}

struct FilterMemo : ::testing::TestWithParam<jet::Version> {};

TEST_P(FilterMemo, NeverAnswersForARowAnotherProgramChanged) {
  auto bytes = build(GetParam());
  auto db = jet::Database::open(jet::memory_file("t.mdb", bytes));
  db->set_write_release(jet::Database::WriteRelease::ByCaller);
  auto other = jet::Database::open(jet::memory_file("t.mdb", bytes));
  reselect(*db, 1)->delete_current();  // takes write access and keeps it
  for (int i = 0; i < 60; ++i) ids(*db, i % 20);
  ASSERT_EQ(db->query_stats().memos_built, 1u);
  const uint64_t answered = db->query_stats().memo_answers;
  EXPECT_GT(answered, 0u);
  const std::vector<int> before = ids(*db, 5);
  ASSERT_FALSE(before.empty());
  EXPECT_GT(db->query_stats().memo_answers, answered) << "the memo answers while write access is held";

  // Write access goes back; another program deletes the first job of k = 5.
  db->end_writes();
  reselect(*other, 5)->delete_current();
  other->end_writes();
  // Our next deletion takes write access again: what was kept is dropped,
  // and the row the other program deleted is never reported.
  reselect(*db, 7)->delete_current();
  for (int i = 0; i < 60; ++i) {
    const std::vector<int> now = ids(*db, 5);
    EXPECT_EQ(now, std::vector<int>(before.begin() + 1, before.end())) << "after " << i << " reselections";
  }
  EXPECT_EQ(db->query_stats().memos_built, 2u) << "built anew from the file as it now is";
  db->end_writes();
  EXPECT_EQ(remaining(bytes).count(before.front()), 0u);
}

// The purge's shape: one reselection a walked row, its first job deleted.
// With write access held throughout the memo serves; given back at every
// refresh it never does. Both delete the same rows.
std::set<int> purge(jet::Database::WriteRelease release, uint64_t& memos) {
  auto bytes = build(jet::Version::Jet4);
  auto db = jet::Database::open(jet::memory_file("t.mdb", bytes));
  db->set_write_release(release);
  for (int walk = 0; walk < 3; ++walk)
    for (int k = 0; k < 20; ++k) {
      auto rs = reselect(*db, k);
      if (!rs->eof()) rs->delete_current();
    }
  memos = db->query_stats().memos_built;
  db->end_writes();
  db.reset();
  return remaining(bytes);
}

TEST(FilterMemoPurge, DeletesTheSameRowsAsWithout) {
  uint64_t with_memo = 0, without = 0;
  const std::set<int> a = purge(jet::Database::WriteRelease::ByCaller, with_memo);
  const std::set<int> b = purge(jet::Database::WriteRelease::OnRefresh, without);
  EXPECT_GT(with_memo, 0u);
  EXPECT_EQ(without, 0u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), static_cast<size_t>(kRows - 60));
}

INSTANTIATE_TEST_SUITE_P(Formats, FilterMemo, ::testing::Values(jet::Version::Jet3, jet::Version::Jet4));

}  // namespace
