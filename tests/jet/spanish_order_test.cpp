// Files in the Spanish sort orders: the checker compares every key Access
// wrote in the Spanish offices' files, SQL orders texts as the file's own
// indexes do, and in Spanish Traditional CH sorts after C, LL after L and
// Ñ after N in ORDER BY, comparisons, MIN and MAX, StrComp and LIKE ranges,
// while equality (GROUP BY, DISTINCT, joins, lookups) is that of General.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "jet/build/builder.h"
#include "jet/check/checker.h"
#include "jet/data/collation.h"
#include "jet/data/make_value.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/index/index_cursor.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/schema/catalog.h"
#include "jet/schema/table_def.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using jet::ColumnType;
using jet::Value;
using jet::Version;

std::vector<fs::path> spanish_files() {
  std::vector<fs::path> out;
  const fs::path dir = testsupport::corpus_es_dir();
  if (dir.empty()) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".mdb") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

#define REQUIRE_CORPUS_ES()                                                    \
  do {                                                                         \
    if (spanish_files().empty()) GTEST_SKIP() << "no Spanish offices' corpus"; \
  } while (0)

// Every text key of every file is compared, and the checker is right about
// each: healthy, or the stale row counts Access left (their README names
// them).
TEST(SpanishCorpus, CheckerComparesEveryKey) {
  REQUIRE_CORPUS_ES();
  for (const fs::path& path : spanish_files()) {
    SCOPED_TRACE(path.filename().string());
    const auto report = jet::check::check_file(path);
    for (const auto& w : report.warnings) EXPECT_EQ(w.find("not compared"), std::string::npos) << w;
    for (const auto& n : report.notes) ADD_FAILURE() << n.message;
    for (const auto& p : report.problems)
      EXPECT_NE(p.message.find("its definition counts"), std::string::npos) << p.message;
  }
}

std::string quoted(const std::string& name) {
  return "[" + name + "]";
}

// ORDER BY on the columns of an index gives the order of Access's own index
// on them, in every file of a Spanish order (the Traditional ones first of
// all): row by row, the values SQL puts there equal the ones the index
// holds there.
TEST(SpanishCorpus, OrderByFollowsAccessIndexes) {
  REQUIRE_CORPUS_ES();
  size_t compared = 0, traditional = 0;
  for (const fs::path& path : spanish_files()) {
    auto db = jet::Database::open(path);
    const uint16_t order = jet::pager_of(*db).header().sort_order;
    if (order != 1034 && order != 3082) continue;
    for (const jet::CatalogEntry* e : db->catalog().of_type(jet::ObjectType::Table)) {
      const jet::TableDef& t = db->table(e->name);
      for (const jet::RealIndex& idx : t.real_indexes) {
        std::vector<size_t> cols;
        bool usable = !idx.columns.empty();
        for (const jet::IndexColumn& ic : idx.columns) {
          const auto pos = t.column_by_number(ic.column_number);
          usable = usable && pos && ic.ascending &&
                   (t.columns[*pos].type == ColumnType::Text || t.columns[*pos].type == ColumnType::Long ||
                    t.columns[*pos].type == ColumnType::Integer);
          if (pos) cols.push_back(*pos);
        }
        bool has_text = false;
        for (size_t c : cols) has_text = has_text || t.columns[c].type == ColumnType::Text;
        if (!usable || !has_text) continue;
        // The index's values, in its order.
        std::map<jet::RowId, std::vector<Value>> rows;
        jet::scan_rows(*db, t, [&](const jet::RowLocation& loc) {
          std::vector<Value> v;
          jet::RowDecoder(jet::pager_of(*db), t).decode(loc.bytes, loc.data_page, v);
          rows[loc.id] = std::move(v);
        });
        std::vector<std::vector<Value>> by_index;
        jet::IndexCursor cursor(jet::pager_of(*db), t, idx);
        cursor.seek_first();
        while (cursor.next()) {
          const auto it = rows.find(cursor.current().row);
          if (it == rows.end()) continue;
          std::vector<Value> key;
          for (size_t c : cols) key.push_back(it->second[c]);
          by_index.push_back(std::move(key));
        }
        std::string select, order_by;
        for (size_t c : cols) {
          select += (select.empty() ? "" : ", ") + quoted(t.columns[c].name);
          order_by = select;
        }
        auto rs =
            db->open_recordset("SELECT " + select + " FROM " + quoted(t.name) + " ORDER BY " + order_by);
        SCOPED_TRACE(path.filename().string() + " " + t.name + " ORDER BY " + order_by);
        ASSERT_EQ(rs->size(), by_index.size());
        size_t i = 0;
        if (!(rs->bof() && rs->eof())) {
          for (rs->move_first(); !rs->eof(); rs->move_next(), ++i) {
            for (size_t k = 0; k < cols.size(); ++k) {
              const Value& got = rs->field(k);
              const Value& want = by_index[i][k];
              ASSERT_EQ(got.null, want.null) << "row " << i;
              if (got.null) continue;
              if (got.type == ColumnType::Text)
                ASSERT_TRUE(jet::text_equal(got.s, want.s))
                    << "row " << i << ": " << got.s << " / " << want.s;
              else
                ASSERT_EQ(got.i, want.i) << "row " << i;
            }
          }
        }
        ++compared;
        if (order == 1034) ++traditional;
      }
    }
  }
  EXPECT_GT(compared, 10u);
  EXPECT_GT(traditional, 0u);
}

// Deleting rows of a Spanish file keeps every index as Access would: the
// entries go, and each key left is still the one Access wrote.
TEST(SpanishCorpus, DeletionsLeaveTheFileHealthy) {
  REQUIRE_CORPUS_ES();
  const struct {
    const char* file;
    const char* sql;
  } cases[] = {
      {"Administracion__SistemaOld_0006auxi.mdb",
       "DELETE FROM Inve WHERE Codigo < 'PT-01000'"},                                     // 1034, Jet 3
      {"Administracion__SistemaOld_Stock.mdb", "DELETE FROM Cliente WHERE Razon < 'F'"},  // 3082, Jet 3
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path copy = dir.path() / c.file;
    testsupport::copy_writable(testsupport::corpus_es_dir() / c.file, copy);
    const size_t problems_before = jet::check::check_file(copy).problems.size();
    {
      auto db = jet::Database::open(copy, jet::OpenMode::SharedUpdate);
      EXPECT_GT(jet::execute_delete(*db, c.sql), 0u);
    }
    const auto report = jet::check::check_file(copy);
    EXPECT_EQ(report.problems.size(), problems_before);
    for (const auto& w : report.warnings) EXPECT_EQ(w.find("not compared"), std::string::npos) << w;
    for (const auto& n : report.notes) ADD_FAILURE() << n.message;
  }
}

class TraditionalOrder : public ::testing::TestWithParam<Version> {
 protected:
  void SetUp() override {
    jet::BuildOptions o;
    o.version = GetParam();
    o.creation_date = 44270.25;
    o.sort_order = 1034;
    o.best_keys = true;  // Ñ and accents are not sure in every version
    jet::Builder b(dir_.path() / "t.mdb", o);
    const auto id = b.add_table({"palabras",
                                 {{"n", ColumnType::Long}, {"t", ColumnType::Text, 20}},
                                 {{"PrimaryKey", {{"n"}}, true}, {"t", {{"t"}}}}});
    int n = 0;
    for (const char* w : kWords) {
      const Value row[] = {jet::make_long(++n), jet::make_text(w)};
      b.add_row(id, row);
    }
    b.finish();
    db_ = jet::Database::open(dir_.path() / "t.mdb");
  }

  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    auto rs = db_->open_recordset(sql);
    if (rs->bof() && rs->eof()) return out;
    for (rs->move_first(); !rs->eof(); rs->move_next()) {
      const Value& v = rs->field(size_t{0});
      out.push_back(v.null ? "NULL" : v.type == ColumnType::Text ? v.s : std::to_string(v.i));
    }
    return out;
  }

  static constexpr const char* kWords[] = {"Oso",  "Llave", "chorizo",   "Cuna",    "Dedo", "Luna",
                                           "Mano", "Nube",  "\xC3\x91u", "CHORIZO", "Lz",   "Cz"};
  testsupport::TempDir dir_;
  std::unique_ptr<jet::Database> db_;
};

TEST_P(TraditionalOrder, TextsSortAndCompareAsTheOrderDoes) {
  const std::vector<std::string> ordered = {"Cuna", "Cz",    "chorizo", "CHORIZO", "Dedo",      "Luna",
                                            "Lz",   "Llave", "Mano",    "Nube",    "\xC3\x91u", "Oso"};
  std::vector<std::string> got = texts("SELECT t FROM palabras ORDER BY t, n DESC");
  // The two CHORIZO are equal: ORDER BY n DESC puts the later one first.
  std::swap(got[2], got[3]);
  EXPECT_EQ(got, ordered);
  EXPECT_EQ(texts("SELECT t FROM palabras WHERE t > 'Cz' AND t < 'D' ORDER BY n"),
            (std::vector<std::string>{"chorizo", "CHORIZO"}));
  EXPECT_EQ(texts("SELECT t FROM palabras WHERE t BETWEEN 'Lz' AND 'M' ORDER BY t"),
            (std::vector<std::string>{"Lz", "Llave"}));
  EXPECT_EQ(texts("SELECT Max(t) FROM palabras WHERE t < 'D'"), std::vector<std::string>{"chorizo"});
  EXPECT_EQ(texts("SELECT Min(t) FROM palabras WHERE t > 'Nz'"), std::vector<std::string>{"\xC3\x91u"});
  EXPECT_EQ(texts("SELECT StrComp('Llave', 'Luna') FROM palabras WHERE n = 1"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(texts("SELECT t FROM palabras WHERE t LIKE '[m-o]*' ORDER BY t"),
            (std::vector<std::string>{"Mano", "Nube", "\xC3\x91u", "Oso"}));
  // Equality as in General: one group for both CHORIZO, found by the index too.
  EXPECT_EQ(texts("SELECT Count(*) FROM palabras GROUP BY t HAVING t = 'Chorizo'"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(texts("SELECT DISTINCT t FROM palabras").size(), 11u);
  const uint64_t lookups = db_->query_stats().index_lookups;
  EXPECT_EQ(texts("SELECT n FROM palabras WHERE t = 'chORizo' ORDER BY n"),
            (std::vector<std::string>{"3", "10"}));
  EXPECT_EQ(db_->query_stats().index_lookups, lookups + 1);  // its key is sure: the index answers
  EXPECT_EQ(
      texts("SELECT a.n FROM palabras AS a INNER JOIN palabras AS b ON a.t = b.t WHERE b.n = 3 ORDER BY a.n"),
      (std::vector<std::string>{"3", "10"}));
}

INSTANTIATE_TEST_SUITE_P(Versions, TraditionalOrder, ::testing::Values(Version::Jet3, Version::Jet4),
                         [](const auto& p) { return p.param == Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
