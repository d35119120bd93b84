// A file whose text columns sort in an order whose keys the engine does not
// know: deletions find each row's entries without a key of their own (and
// without walking the whole index for each row), every index still lists
// exactly the live rows afterwards, and equality lookups on such a text
// give what a scan gives while reading the table once, not once a lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>

#include "jet/check/checker.h"
#include "jet/database_inspect.h"
#include "jet/index/text_key.h"
#include "jet/rows/row_decoder.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"
#include "tools/mkclientes/sort_order_mark.h"

namespace {

using namespace querytest;

constexpr int kRows = 3000;

// The files: Jet 3 and Jet 4 marked as written in Chinese (PRC), 2052,
// whose keys we cannot build (the deletion's guess, the General keys,
// finds the entries), and Jet 3 in General with code page 28591, whose keys
// we cannot build either and do not guess (the leaves of the rows' entries
// find them).
struct Marked {
  jet::Version version;
  uint16_t order;
  uint16_t code_page;
};
constexpr Marked kMarked[] = {
    {jet::Version::Jet3, 2052, 0}, {jet::Version::Jet4, 2052, 0}, {jet::Version::Jet3, 1033, 28591}};

std::string name_of(const Marked& m) {
  return std::string(m.version == jet::Version::Jet3 ? "Jet 3" : "Jet 4") + ", order " +
         std::to_string(m.order) + (m.code_page ? ", code page " + std::to_string(m.code_page) : "");
}

// t(id, k, s): s = "trabajo " + a code that repeats every 700 rows, k =
// id % 50, with indexes on id, on s and on (k, s), several leaves each;
// marked as `m` says.
void build_marked(const std::filesystem::path& path, const Marked& m) {
  const jet::Version v = m.version;
  {
    jet::Builder b(path, {v, 44000});
    const auto t = b.add_table(
        {"t",
         {{"id", jet::ColumnType::Long}, {"k", jet::ColumnType::Long}, {"s", jet::ColumnType::Text, 40}},
         {{"id", {{"id"}}, true}, {"s", {{"s"}}}, {"ks", {{"k"}, {"s"}}}}});
    for (int i = 1; i <= kRows; ++i) {
      std::vector<jet::Value> row = {L(i), L(i % 50), T("trabajo " + std::to_string(i % 700))};
      b.add_row(t, row);
    }
    b.finish();
  }
  mkclientes::mark_sort_order(path, m.order, m.code_page);
}

std::map<int32_t, std::string> rows_by_id(jet::Database& db) {
  std::map<int32_t, std::string> out;
  for (const auto& r : db.read_all(db.table("t"))) out[r[0].i] = r[2].s;
  return out;
}

void expect_sound(const std::filesystem::path& path) {
  auto db = jet::Database::open(path);
  const jet::check::Report report = jet::check::check(jet::pager_of(*db));
  for (const auto& p : report.problems) ADD_FAILURE() << p.message;
}

TEST(UnknownOrder, DeletionsLeaveEveryIndexListingTheLiveRows) {
  for (const Marked& m : kMarked) {
    SCOPED_TRACE(name_of(m));
    testsupport::TempDir dir;
    const auto path = dir.path() / "t.mdb";
    build_marked(path, m);
    std::map<int32_t, std::string> expected;
    {
      auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
      ASSERT_EQ(jet::pager_of(*db).header().sort_order, m.order);
      const jet::TableDef& t = db->table("t");
      ASSERT_FALSE(jet::text_keys_known(jet::pager_of(*db).header(), t.columns[*t.find_column("s")]));
      expected = rows_by_id(*db);
    }
    // Two programs delete in turn, each taking write access again after the
    // other wrote: every third row by one, every seventh by the other.
    auto first = jet::Database::open(path, jet::OpenMode::SharedUpdate);
    auto second = jet::Database::open(path, jet::OpenMode::SharedUpdate);
    for (int round = 0; round < 3; ++round) {
      for (auto* db : {first.get(), second.get()}) {
        const int every = db == first.get() ? 3 : 7;
        const jet::TableDef& t = db->table("t");
        std::vector<std::pair<jet::RowId, int32_t>> doomed;
        jet::RowDecoder dec(jet::pager_of(*db), t);
        std::vector<jet::Value> row;
        jet::scan_rows(*db, t, [&](const jet::RowLocation& loc) {
          dec.decode(loc.bytes, loc.data_page, row);
          const int32_t id = row[0].i;
          if (id % every == 0 && id % 3 == round) doomed.emplace_back(loc.id, id);
        });
        for (const auto& [at, id] : doomed) {
          EXPECT_EQ(db->delete_row(t, at), 1u);
          expected.erase(id);
        }
        db->end_writes();
        db->flush();
      }
    }
    first.reset();
    second.reset();
    auto db = jet::Database::open(path);
    EXPECT_EQ(rows_by_id(*db), expected);
    db.reset();
    expect_sound(path);
  }
}

TEST(UnknownOrder, LookupsOnTheTextReadTheTableOnce) {
  for (const Marked& m : kMarked) {
    SCOPED_TRACE(name_of(m));
    testsupport::TempDir dir;
    const auto path = dir.path() / "t.mdb";
    build_marked(path, m);
    // A file written a moment ago cannot be trusted to show the next write
    // in its write time, so every query would look afresh: take one written
    // long ago.
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
    std::map<int32_t, std::string> all = rows_by_id(*db);
    const uint64_t scans_before = db->query_stats().table_scans;
    const char* sql = "select * from t where k = [pk] and s = [ps]";
    for (int i = 1; i <= 200; ++i) {
      const int32_t id = i * 13 % kRows + 1;
      jet::Params p;
      p.set("pk", L(id % 50)).set("ps", T(all.at(id)));
      auto rs = db->open_recordset(sql, p);
      std::set<int32_t> got, want;
      for (; !rs->eof(); rs->move_next()) got.insert(rs->field("id").i);
      for (const auto& [other, s] : all)
        if (other % 50 == id % 50 && s == all.at(id)) want.insert(other);
      EXPECT_EQ(got, want) << "id " << id;
      // Deleting the row found keeps the lookups right, and the table read once.
      if (i % 10 == 0) {
        rs->move_first();
        all.erase(rs->field("id").i);
        rs->delete_current();
      }
    }
    EXPECT_LE(db->query_stats().table_scans - scans_before, 1u);
    db->end_writes();
    db.reset();
    expect_sound(path);
  }
}

}  // namespace
