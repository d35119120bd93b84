// Equality lookups (through a file index or the engine's hash) give the rows
// a scan would, stay right across our own deletions, and see what another
// program changed in the file between two calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>

#include "jet/database.h"
#include "jet/storage/file.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"

namespace {

using namespace querytest;

// t(id, k, s): 300 rows, k = id % 10 (with an index on k or without), s =
// "val" + id % 3, except one row whose s is "QQQQQQ". Each pair (k, s) is
// on 10 rows.
void build(const std::filesystem::path& path, jet::Version v, bool index) {
  jet::Builder b(path, {v, 44000});
  jet::TableDesign spec{
      "t",
      {{"id", jet::ColumnType::Long}, {"k", jet::ColumnType::Long}, {"s", jet::ColumnType::Text, 20}},
      {}};
  if (index) spec.indexes.push_back({"k", {{"k"}}});
  const auto t = b.add_table(spec);
  for (int i = 1; i <= 300; ++i) {
    std::vector<jet::Value> row = {L(i), L(i % 10), T(i == 151 ? "QQQQQQ" : "val" + std::to_string(i % 3))};
    b.add_row(t, row);
  }
  b.finish();
}

size_t count(jet::Database& db, const char* sql, const jet::Params& p = {}) {
  return db.open_recordset(sql, p)->size();
}

void make_writable(const std::filesystem::path& p) {
  std::filesystem::permissions(p, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

// Replaces the only occurrence of `from` in the file by `to` (same length),
// as another program editing a row in place would.
void patch_file(const std::filesystem::path& p, const std::string& from, const std::string& to) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  const size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(from, at + 1), std::string::npos);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(to.data(), static_cast<std::streamsize>(to.size()));
}

// Runs check(version, path) once for a Jet 3 and once for a Jet 4 database,
// each at a path in a fresh folder.
template <class Check>
void in_both_versions(const char* file, Check&& check) {
  for (jet::Version v : {jet::Version::Jet3, jet::Version::Jet4}) {
    SCOPED_TRACE(v == jet::Version::Jet3 ? "Jet 3" : "Jet 4");
    testsupport::TempDir dir;
    check(v, dir.path() / file);
  }
}

struct Lookup : ::testing::TestWithParam<std::tuple<jet::Version, bool>> {
  testsupport::TempDir dir;
  std::filesystem::path path = dir.path() / "t.mdb";
  void SetUp() override { build(path, std::get<0>(GetParam()), std::get<1>(GetParam())); }
};

TEST_P(Lookup, GivesWhatAScanGives) {
  auto db = jet::Database::open(path);
  for (int k : {0, 7, 49, 50, -1}) {
    jet::Params p;
    p.add(L(k));
    // "k + 0" cannot be looked up: it is a scan of the same rows.
    EXPECT_EQ(count(*db, "select * from t where k = ?", p), count(*db, "select * from t where k + 0 = ?", p))
        << k;
  }
  for (const char* s : {"val3", "VAL3", "qqqqqq", "none"}) {
    jet::Params p;
    p.set("ps", T(s));
    EXPECT_EQ(count(*db, "select * from t where s = [ps] and k = 3", p),
              count(*db, "select * from t where s & '' = [ps] and k + 0 = 3", p))
        << s;
  }
  jet::Params p;
  p.set("pk", T("7")).set("ps", T("val0"));  // a text client code is read as a number
  EXPECT_EQ(count(*db, "select * from t where k = [pk] and s = [ps]", p), 10u);
  p.set("pk", D(7.0));
  EXPECT_EQ(count(*db, "select * from t where k = [pk] and s = [ps]", p), 10u);
  p.set("pk", D(7.5));
  EXPECT_EQ(count(*db, "select * from t where k = [pk] and s = [ps]", p), 0u);
}

TEST_P(Lookup, OurDeletionsAreNotShownAgain) {
  make_writable(path);
  auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
  jet::Params p;
  p.set("pk", L(7)).set("ps", T("val0"));
  const char* sql = "select * from t where k = [pk] and s = [ps]";
  auto rs = db->open_recordset(sql, p);
  ASSERT_EQ(rs->size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(count(*db, sql, p), static_cast<size_t>(10 - i));
    auto first = db->open_recordset(sql, p);
    first->delete_current();
  }
  EXPECT_EQ(count(*db, sql, p), 0u);
  EXPECT_EQ(count(*db, "select * from t where k = 7"), 20u);
  EXPECT_EQ(count(*db, "select * from t"), 290u);
}

TEST_P(Lookup, LookupsAreNotScans) {
  const bool index = std::get<1>(GetParam());
  make_writable(path);
  // A file written a moment ago cannot be trusted to show the next write in
  // its write time, so every query would look afresh: take one written long ago.
  std::filesystem::last_write_time(path,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
  const char* sql = "select * from t where k = [pk] and s = [ps]";
  auto lookups = [&](int n) {
    size_t rows = 0;
    for (int i = 0; i < n; ++i) {
      jet::Params p;
      p.set("pk", L(i % 10)).set("ps", T("val" + std::to_string(i % 3)));
      rows += count(*db, sql, p);
    }
    return rows;
  };
  EXPECT_EQ(lookups(60), 598u);          // (1, val1) has 9 rows
  const uint64_t scans = index ? 0 : 1;  // the hash is built once, by one scan
  EXPECT_EQ(db->query_stats().table_scans, scans);
  EXPECT_EQ(index ? db->query_stats().index_lookups : db->query_stats().hash_lookups, 60u);
  // Our own deletions keep the hash.
  jet::Params p;
  p.set("pk", L(1)).set("ps", T("val1"));
  db->open_recordset(sql, p)->delete_current();
  EXPECT_EQ(lookups(60), 596u);  // two of the sixty ask for (1, val1)
  EXPECT_EQ(db->query_stats().table_scans, scans);
  EXPECT_EQ(db->query_stats().hashes_built, index ? 0u : 1u);
}

TEST_P(Lookup, AnotherProgramsDeletionIsSeen) {
  make_writable(path);
  auto reader = jet::Database::open(path);
  auto writer = jet::Database::open(path, jet::OpenMode::SharedUpdate);
  jet::Params p;
  p.set("pk", L(7)).set("ps", T("val0"));
  const char* sql = "select * from t where k = [pk] and s = [ps]";
  EXPECT_EQ(count(*reader, sql, p), 10u);
  EXPECT_EQ(count(*reader, sql, p), 10u);
  writer->open_recordset(sql, p)->delete_current();
  writer.reset();
  EXPECT_EQ(count(*reader, sql, p), 9u);
  EXPECT_EQ(count(*reader, "select * from t"), 299u);
}

TEST_P(Lookup, AnotherProgramsEditInPlaceIsSeen) {
  // Once on a file written just now, once on one untouched for an hour:
  // the edit keeps the length and the row count, only the write time tells.
  for (bool old_file : {false, true}) {
    SCOPED_TRACE(old_file ? "old file" : "new file");
    testsupport::TempDir d;
    const auto copy = d.path() / "c.mdb";
    std::filesystem::copy_file(path, copy);
    make_writable(copy);
    if (old_file)
      std::filesystem::last_write_time(copy,
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    auto db = jet::Database::open(copy);
    jet::Params p;
    p.set("ps", T("ZZZZZZ"));
    const char* sql = "select * from t where s = [ps]";
    EXPECT_EQ(count(*db, sql, p), 0u);
    EXPECT_EQ(count(*db, sql, p), 0u);
    patch_file(copy, "QQQQQQ", "ZZZZZZ");
    EXPECT_EQ(count(*db, sql, p), 1u);
  }
}

// The fields of the current row all come from the row as it was when the
// first of them was read, even when the others are read after another
// program changed it; the set shows the change once it is run again.
TEST_P(Lookup, FieldsOfTheCurrentRowComeFromOneReading) {
  make_writable(path);
  std::filesystem::last_write_time(path,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  auto db = jet::Database::open(path);
  auto rs = db->open_recordset("select * from t where id = 151 or id = 152");
  ASSERT_EQ(rs->size(), 2u);
  EXPECT_EQ(rs->field("id").i, 151);
  patch_file(path, "QQQQQQ", "ZZZZZZ");
  EXPECT_EQ(rs->field("s").s, "QQQQQQ");
  EXPECT_EQ(rs->field("k").i, 1);
  rs->move_next();
  EXPECT_EQ(rs->field("s").s, "val2");
  rs->requery();
  EXPECT_EQ(rs->field("id").i, 151);
  EXPECT_EQ(rs->field("s").s, "ZZZZZZ");
}

INSTANTIATE_TEST_SUITE_P(Kinds, Lookup,
                         ::testing::Combine(::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                                            ::testing::Bool()),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param) == jet::Version::Jet3 ? "Jet3" : "Jet4") +
                                  (std::get<1>(p.param) ? "Index" : "Hash");
                         });

// Texts with accents, hyphens or apostrophes are looked up through the plain
// start of their key (the letters before such a character), so the index
// gives every row that begins alike and the filters keep the equal ones.
TEST(LookupTextStart, TextsBeyondPlainLettersGiveWhatAScanGives) {
  const char* texts[] = {
      "AVER\xC3\x8D"
      "A",
      "aver\xC3\xad"
      "a",
      "AVERIA",
      "AVER",
      "AVER\xC3\x8D"
      "AS",
      "O'BRIEN",
      "OBRIEN",
      "O",
      "REV-ANUAL",
      "REV",
      "\xC3\x91-01",
      "N-01"};
  in_both_versions("s.mdb", [&](jet::Version v, const std::filesystem::path& path) {
    {
      jet::Builder b(path, {v, 44000});
      jet::TableDesign spec{
          "t",
          {{"id", jet::ColumnType::Long}, {"k", jet::ColumnType::Long}, {"s", jet::ColumnType::Text, 20}},
          // Descending text in Jet 3 only: the builder refuses descending
          // Jet 4 text keys, which no Access-made sample confirms.
          {{"ks", {{"k"}, {"s", v != jet::Version::Jet3}}}, {"s", {{"s"}}}}};
      const auto t = b.add_table(spec);
      int id = 0;
      for (int k = 1; k <= 3; ++k)
        for (const char* s : texts) {
          std::vector<jet::Value> row = {L(++id), L(k), T(s)};
          b.add_row(t, row);
        }
      b.finish();
    }
    auto db = jet::Database::open(path);
    for (const char* s : texts) {
      jet::Params p;
      p.set("ps", T(s));
      const size_t scanned = count(*db, "select * from t where s & '' = [ps] and k + 0 = 2", p);
      EXPECT_EQ(count(*db, "select * from t where s = [ps] and k = 2", p), scanned) << s;
      EXPECT_EQ(count(*db, "select * from t where s = [ps]", p), 3 * scanned) << s;
    }
    // All but one: "Ñ-01" alone has no plain start to look up by.
    EXPECT_EQ(db->query_stats().index_lookups, 2 * std::size(texts) - 1);
  });
}

// An index of several thousand entries over many leaves and two levels,
// with runs of equal keys, gaps, negative numbers and texts: the search
// inside each page guesses where a key lies before halving, and must still
// find exactly the rows a scan finds, for keys present and absent, at the
// ends and between leaves.
TEST(LookupIndexSearch, ManyLeavesGiveWhatAScanGives) {
  in_both_versions("i.mdb", [&](jet::Version v, const std::filesystem::path& path) {
    auto k_of = [](int id) { return (id * 7919) % 3001 - 1500 + (id % 5 == 0 ? 40000 : 0); };
    const char* codes[] = {"A", "AB", "B", "REP", "REV", "ZZZZ"};
    {
      jet::Builder b(path, {v, 44000});
      jet::TableDesign spec{
          "t",
          {{"id", jet::ColumnType::Long}, {"k", jet::ColumnType::Long}, {"s", jet::ColumnType::Text, 10}},
          {{"k", {{"k"}}}, {"ks", {{"k"}, {"s"}}}}};
      const auto t = b.add_table(spec);
      for (int id = 0; id < 6000; ++id) {
        std::vector<jet::Value> row = {L(id), L(k_of(id)), T(codes[id % std::size(codes)])};
        b.add_row(t, row);
      }
      b.finish();
    }
    auto db = jet::Database::open(path);
    std::vector<int> keys = {-1501, -1500, -1499, 0,     1,     1499,  1500,
                             1501,  38500, 38501, 39999, 40000, 41500, 41501};
    for (int id = 0; id < 6000; id += 97) keys.push_back(k_of(id));
    for (int k : keys) {
      jet::Params p;
      p.set("pk", L(k));
      EXPECT_EQ(count(*db, "select * from t where k = [pk]", p),
                count(*db, "select * from t where k + 0 = [pk]", p))
          << k;
      for (const char* s : {"AB", "REV", "C"}) {
        p.set("ps", T(s));
        EXPECT_EQ(count(*db, "select * from t where k = [pk] and s = [ps]", p),
                  count(*db, "select * from t where k + 0 = [pk] and s & '' = [ps]", p))
            << k << " " << s;
      }
    }
    EXPECT_GT(db->query_stats().index_lookups, 0u);
  });
}

// The hash reads most keys straight from the rows' bytes; whatever the
// kind of value, it must find what a scan finds.
TEST(LookupHashKeys, EveryKindOfValueGivesWhatAScanGives) {
  const char* texts[] = {"REP",
                         "rep",
                         "REP  ",
                         "Rep",
                         "AVER\xC3\x8D"
                         "A",
                         "aver\xC3\xad"
                         "a",
                         "AVERIA",
                         "O'BRIEN",
                         "obrien",
                         "a-b",
                         "",
                         "x~{}",
                         "\xE2\x82\xAC 5"};
  in_both_versions("h.mdb", [&](jet::Version v, const std::filesystem::path& path) {
    {
      jet::Builder b(path, {v, 44000});
      jet::TableDesign spec{"t",
                            {{"id", jet::ColumnType::Long},
                             {"b", jet::ColumnType::Byte},
                             {"i", jet::ColumnType::Integer},
                             {"s", jet::ColumnType::Text, 20}},
                            {}};
      const auto t = b.add_table(spec);
      for (int id = 0; id < 300; ++id) {
        const bool null_s = id % 17 == 0;
        std::vector<jet::Value> row = {
            L(id), jet::Value{jet::ColumnType::Byte, false, id % 3, 0, {}},
            jet::Value{jet::ColumnType::Integer, false, id % 4 - 2, 0, {}},
            null_s ? jet::Value::make_null(jet::ColumnType::Text) : T(texts[id % std::size(texts)])};
        b.add_row(t, row);
      }
      b.finish();
    }
    // Written long ago, so that the hashes are kept from query to query.
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    auto db = jet::Database::open(path);
    for (const char* s : texts)
      for (int i : {-2, 1}) {
        jet::Params p;
        p.set("ps", T(s)).set("pi", L(i)).set("pb", L(i + 2));
        EXPECT_EQ(count(*db, "select * from t where s = [ps] and i = [pi]", p),
                  count(*db, "select * from t where s & '' = [ps] and s is not null and i + 0 = [pi]", p))
            << s << " " << i;
        EXPECT_EQ(count(*db, "select * from t where b = [pb] and s = [ps]", p),
                  count(*db, "select * from t where b + 0 = [pb] and s & '' = [ps] and s is not null", p))
            << s << " " << i;
      }
    EXPECT_EQ(db->query_stats().hashes_built, 2u);
  });
}

// Clients with a run of jobs each, one to three a code: in an index of
// (client, code) the keys of a leaf come in steps, a client's jobs next to
// each other. Every pair, present or not, must find its rows.
TEST(LookupIndexSearch, RunsOfEqualLeadingColumnsFindTheirRows) {
  const char* codes[] = {"AVER", "CALD", "ELEC", "FONT", "INST", "MANT", "OBRA", "PINT", "REP", "REV"};
  in_both_versions("r.mdb", [&](jet::Version v, const std::filesystem::path& path) {
    std::map<std::pair<int, std::string>, size_t> rows;
    {
      jet::Builder b(path, {v, 44000});
      jet::TableDesign spec{
          "t",
          {{"id", jet::ColumnType::Long}, {"c", jet::ColumnType::Long}, {"s", jet::ColumnType::Text, 10}},
          {{"cs", {{"c"}, {"s"}}}}};
      const auto t = b.add_table(spec);
      int id = 0;
      for (int c = 1; c <= 300; ++c)
        for (size_t k = 0; k < std::size(codes); ++k) {
          if ((c + static_cast<int>(k)) % 7 == 0) continue;  // a code the client has no job for
          const size_t n = 1 + (static_cast<size_t>(c) * 3 + k) % 3;
          for (size_t j = 0; j < n; ++j) {
            std::vector<jet::Value> row = {L(++id), L(c * 10), T(codes[k])};
            b.add_row(t, row);
          }
          rows[{c * 10, codes[k]}] = n;
        }
      b.finish();
    }
    auto db = jet::Database::open(path);
    for (int c = 0; c <= 3010; c += 5)
      for (const char* s : {"AVER", "BOX", "FONT", "REP", "REV", "ZZZ"}) {
        jet::Params p;
        p.set("pc", L(c)).set("ps", T(s));
        const auto it = rows.find({c, s});
        EXPECT_EQ(count(*db, "select * from t where c = [pc] and s = [ps]", p),
                  it == rows.end() ? 0 : it->second)
            << c << " " << s;
      }
    EXPECT_GT(db->query_stats().index_lookups, 3000u);
    EXPECT_EQ(db->query_stats().table_scans, 0u);
  });
}

// Texts the hash cannot read off their bytes (accents, quotes) get their
// keys worked out once and remembered by their bytes; many such texts,
// more than are remembered at a time and repeated out of order, each in
// two spellings, must still find what a scan finds.
TEST(LookupHashKeys, ManyAccentedTextsGiveWhatAScanGives) {
  auto text = [](int n, bool upper) {
    return (upper ? std::string("CAMI\xC3\x93N-") : std::string("cami\xC3\xb3n-")) + std::to_string(n);
  };
  in_both_versions("a.mdb", [&](jet::Version v, const std::filesystem::path& path) {
    {
      jet::Builder b(path, {v, 44000});
      const auto t =
          b.add_table({"t", {{"id", jet::ColumnType::Long}, {"s", jet::ColumnType::Text, 30}}, {}});
      for (int id = 0; id < 1200; ++id) {
        std::vector<jet::Value> row = {L(id), T(text((id * 37) % 150, id % 2 == 0))};
        b.add_row(t, row);
      }
      b.finish();
    }
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    auto db = jet::Database::open(path);
    for (int n : {0, 7, 64, 65, 128, 149, 150}) {
      jet::Params p;
      p.set("p", T(text(n, n % 3 == 0)));
      EXPECT_EQ(count(*db, "select * from t where s = [p]", p),
                count(*db, "select * from t where s & '' = [p] and s is not null", p))
          << n;
      EXPECT_EQ(count(*db, "select * from t where s = [p]", p), n < 150 ? 8u : 0u) << n;
    }
    EXPECT_EQ(db->query_stats().hashes_built, 1u);
  });
}

// Two engines on one in-memory file: a write through one is seen by the
// other (the memory file counts its writes instead of a write time).
TEST(LookupMemory, AnotherEnginesDeletionIsSeen) {
  testsupport::TempDir dir;
  build(dir.path() / "m.mdb", jet::Version::Jet4, false);
  auto bytes = std::make_shared<std::vector<uint8_t>>(testsupport::read_file(dir.path() / "m.mdb"));
  auto reader = jet::Database::open(jet::memory_file("m.mdb", bytes));
  auto writer = jet::Database::open(jet::memory_file("m.mdb", bytes));
  const char* sql = "select * from t where s = 'val0'";
  EXPECT_EQ(count(*reader, sql), 100u);
  writer->open_recordset(sql)->delete_current();
  EXPECT_EQ(count(*reader, sql), 99u);
}

}  // namespace
