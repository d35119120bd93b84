// Deleting rows from copies of the shared fixtures: the remaining rows read
// back exactly, and every index still lists exactly the live rows in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/index/index_cursor.h"
#include "jet/index/key_encoding.h"
#include "jet/rows/row_decoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/row_texts.h"

namespace fs = std::filesystem;

namespace {

using Rows = testsupport::RowTexts;

Rows live_rows(const jet::Database& db, const jet::TableDef& t) {
  return testsupport::row_texts(db, t);
}

// Every index lists each live row once (all-null rows of ignore-nulls
// indexes excepted), in strictly ascending order, and nothing else.
void expect_indexes_match(const jet::Database& db, const jet::TableDef& t, const std::string& where) {
  std::map<jet::RowId, std::vector<jet::Value>> values;
  jet::RowDecoder dec(jet::pager_of(db), t);
  jet::scan_rows(db, t,
                 [&](const jet::RowLocation& loc) { dec.decode(loc.bytes, loc.data_page, values[loc.id]); });
  for (const auto& idx : t.real_indexes) {
    std::set<jet::RowId> expected;
    for (const auto& [id, row] : values)
      if (!(idx.ignore_nulls() && jet::index_columns_all_null(t, idx, row))) expected.insert(id);
    std::set<jet::RowId> seen;
    jet::IndexCursor c(jet::pager_of(db), t, idx);
    c.seek_first();
    std::optional<jet::IndexEntry> prev;
    while (c.next()) {
      const auto& e = c.current();
      EXPECT_TRUE(expected.count(e.row))
          << where << " index " << idx.number << " points at a row that is not live";
      EXPECT_TRUE(seen.insert(e.row).second) << where << " index " << idx.number << " lists a row twice";
      if (prev) {
        EXPECT_TRUE(jet::compare_entries(*prev, e) < 0)
            << where << " index " << idx.number << " out of order";
      }
      prev = e;
    }
    EXPECT_EQ(seen, expected) << where << " index " << idx.number << " misses rows";
  }
}

// Deletes the given rows; a relationship refusal keeps the row. Returns the
// rows that went.
std::set<jet::RowId> delete_rows(jet::Database& db, const jet::TableDef& t,
                                 const std::vector<jet::RowId>& ids) {
  std::set<jet::RowId> gone;
  for (auto id : ids) {
    try {
      db.delete_row(t, id);
      gone.insert(id);
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), jet::ErrorCode::InvalidArgument) << e.what();
    }
  }
  db.end_writes();
  return gone;
}

class FixtureDelete : public ::testing::TestWithParam<fs::path> {};

TEST_P(FixtureDelete, EveryThirdRowThenAll) {
  if (GetParam().empty()) GTEST_SKIP() << "no shared fixtures";
  testsupport::TempDir tmp;
  const fs::path copy = tmp.path() / GetParam().filename();
  testsupport::copy_writable(GetParam(), copy);
  std::vector<std::string> tables;
  {
    auto db = jet::Database::open(copy, jet::OpenMode::SharedUpdate);
    for (auto* e : db->catalog().user_tables()) tables.push_back(e->name);
  }
  for (const auto& name : tables) {
    for (int round = 0; round < 2; ++round) {
      Rows before, after;
      std::set<jet::RowId> gone;
      {
        auto db = jet::Database::open(copy, jet::OpenMode::SharedUpdate);
        const auto& t = db->table(name);
        before = live_rows(*db, t);
        std::vector<jet::RowId> ids;
        size_t k = 0;
        for (const auto& [id, text] : before)
          if (round == 1 || k++ % 3 == 0) ids.push_back(id);
        gone = delete_rows(*db, t, ids);
      }
      auto db = jet::Database::open(copy);
      const auto& t = db->table(name);
      after = live_rows(*db, t);
      // Cascades may take rows of other tables, never of this one unasked
      // unless the table refers to itself.
      for (auto id : gone) before.erase(id);
      if (after != before) {
        ADD_FAILURE() << GetParam().filename() << " " << name << " round " << round << ": rows differ ("
                      << after.size() << " vs " << before.size() << ")";
      }
      expect_indexes_match(*db, t, GetParam().filename().string() + " " + name);
      if (round == 1 && before.empty()) {
        EXPECT_EQ(t.row_count, 0u) << name;
      }
    }
  }
}

std::vector<fs::path> params() {
  auto all = testsupport::fixture_databases();
  // The largest fixtures are covered by other tests; keep this one quick.
  std::erase_if(all, [](const fs::path& p) { return fs::file_size(p) > 1u << 20; });
  if (all.empty()) all.push_back(fs::path());  // one skipped case when absent
  return all;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDelete, ::testing::ValuesIn(params()), [](const auto& param_info) {
  std::string n = param_info.param.empty() ? "none" : param_info.param.stem().string();
  std::replace_if(
      n.begin(), n.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
  return n;
});

}  // namespace

namespace {

// A database opened for reading only never writes: a deletion through it is
// refused as read-only, and the file keeps every byte.
TEST(RowDelete, OpenedForReadingOnlyRefusesToWrite) {
  REQUIRE_FIXTURES();
  for (const char* name : {"delTestV1997.mdb", "delTestV2000.mdb"}) {
    SCOPED_TRACE(name);
    const fs::path src = testsupport::fixtures_dir() / "access" / name;
    if (!fs::exists(src)) GTEST_SKIP() << "fixture missing";
    testsupport::TempDir tmp;
    const fs::path file = tmp.path() / name;
    testsupport::copy_writable(src, file);
    const auto before = testsupport::read_file(file);
    auto db = jet::Database::open(file, jet::OpenMode::ReadOnly);
    const jet::CatalogEntry* first = db->catalog().user_tables().front();
    const jet::TableDef& t = db->table(first->name);
    std::vector<jet::RowId> ids;
    jet::scan_rows(*db, t, [&](const jet::RowLocation& l) { ids.push_back(l.id); });
    ASSERT_FALSE(ids.empty());
    try {
      db->delete_row(t, ids.front());
      ADD_FAILURE() << "a database opened for reading deleted a row";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), jet::ErrorCode::ReadOnly) << e.what();
      EXPECT_NE(std::string(e.what()).find("opened for reading only"), std::string::npos) << e.what();
    }
    db.reset();
    EXPECT_EQ(testsupport::read_file(file), before);
  }
}

}  // namespace
