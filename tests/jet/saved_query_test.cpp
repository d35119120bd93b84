// Saved queries: MSysQueries rows back to SQL (hand-made rows for the join
// rules, every fixture's queries against their expected text), and which
// kinds can be read as record sources.
#include "jet/query/saved_query.h"

#include <gtest/gtest.h>

#include <fstream>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/query/parser.h"
#include "jet/query/plan.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"

namespace {

using jet::query::QueryKind;
using jet::query::QueryRow;

QueryRow row(int attr, int order, std::string name1 = {}, std::string name2 = {}, std::string expr = {},
             int flag = 0) {
  QueryRow r;
  r.attribute = attr;
  r.order = std::string("\0\0\0", 3) + static_cast<char>(order);
  r.has_name1 = !name1.empty();
  r.name1 = std::move(name1);
  r.has_name2 = !name2.empty();
  r.name2 = std::move(name2);
  r.has_expression = !expr.empty();
  r.expression = std::move(expr);
  r.flag = flag;
  return r;
}

TEST(SavedQuery, RebuildsSelectsAsAccessWritesThem) {
  struct Case {
    const char* what;
    std::vector<QueryRow> rows;
    const char* sql;
  } cases[] = {
      {"plain inner join",
       {row(1, 1, "", "", "", 1), row(5, 1, "clientes"), row(5, 2, "trabajos"),
        row(6, 1, "", "", "clientes.CLICOD"), row(6, 2, "", "", "trabajos.codtra"),
        row(7, 1, "clientes", "trabajos", "clientes.CLICOD = trabajos.codcli", 1)},
       "SELECT clientes.CLICOD, trabajos.codtra\nFROM clientes INNER JOIN trabajos ON clientes.CLICOD = "
       "trabajos.codcli;"},
      {"nested joins, repeated conditions last row first, rows in any order",
       {row(11, 1, "", "", "Table2.col1"), row(7, 3, "Table3", "Table2", "c3", 1), row(1, 1, "", "", "", 1),
        row(3, 1, "", "", "", 2), row(5, 1, "Table1"), row(5, 2, "Table2"), row(5, 3, "Table3"),
        row(6, 1, "", "", "Table1.*"), row(7, 1, "Table1", "Table3", "c1", 2),
        row(7, 2, "Table3", "Table2", "c2", 1)},
       "SELECT DISTINCT Table1.*\nFROM (Table1 LEFT JOIN Table3 ON c1) INNER JOIN Table2 ON (c3) AND "
       "(c2)\nORDER BY "
       "Table2.col1;"},
      {"sources outside the joins come first; aliases; star flag; where; descending order",
       {row(1, 1, "", "", "", 1), row(3, 1, "", "", "", 1), row(5, 1, "a b"), row(5, 2, "t", "x"),
        row(5, 3, "u"), row(6, 1, "n", "", "x.k"), row(6, 2, "Mi Nombre", "", "u.k"),
        row(7, 1, "x", "u", "x.k = u.k", 3), row(8, 1, "", "", "(x.k>1)"), row(11, 1, "D", "", "x.k"),
        row(11, 2, "", "", "u.k")},
       "SELECT x.k AS n, u.k AS [Mi Nombre], *\nFROM [a b], t AS x RIGHT JOIN u ON x.k = u.k\nWHERE "
       "(x.k>1)\nORDER BY "
       "x.k DESC, u.k;"},
      {"parameters and TOP",
       {row(1, 1, "", "", "", 1), row(2, 1, "Cliente", "", "", 4), row(2, 2, "Desde fecha", "", "", 8),
        row(3, 1, "10", "", "", 0x10), row(5, 1, "t"), row(6, 1, "", "", "t.k"),
        row(8, 1, "", "", "t.k=[Cliente]")},
       "PARAMETERS Cliente Long, [Desde fecha] DateTime;\nSELECT TOP 10 t.k\nFROM t\nWHERE t.k=[Cliente];"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto q = jet::query::rebuild_query("q", c.rows);
    EXPECT_EQ(q.kind, QueryKind::Select);
    EXPECT_EQ(q.sql, c.sql);
  }
}

// A JSON string literal's text (the fixtures' dumps escape \n, \", \\ and
// control characters as \u00XX).
std::string unescape(const std::string& s, size_t& i) {
  std::string out;
  for (++i; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    if (c == 'n')
      out.push_back('\n');
    else if (c == 'r')
      out.push_back('\r');
    else if (c == 't')
      out.push_back('\t');
    else if (c == 'u') {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16)));
      i += 4;
    } else
      out.push_back(c);
  }
  ++i;
  return out;
}

// Up to case, blanks, brackets and the final ';', as the fixtures README
// says the texts compare.
std::string normal(const std::string& sql) {
  std::string out;
  for (char c : sql) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '[' || c == ']') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  while (!out.empty() && out.back() == ';') out.pop_back();
  return out;
}

TEST(SavedQuery, EveryFixtureQueryRebuildsToTheExpectedText) {
  REQUIRE_FIXTURES();
  size_t checked = 0;
  for (const auto& path : testsupport::fixture_databases()) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(std::filesystem::path(path).replace_extension(".json"), std::ios::binary);
    const std::string dump((std::istreambuf_iterator<char>(in)), {});
    std::map<std::string, std::string> expected;
    for (size_t i = dump.find("\"queries\":{") + 11; i < dump.size() && dump[i] != '}';) {
      if (dump[i] != '"') {
        ++i;
        continue;
      }
      std::string name = unescape(dump, i);
      ++i;  // ':'
      expected[name] = unescape(dump, i);
    }
    auto db = jet::Database::open(path);
    std::map<std::string, std::string> got;
    for (const auto& q : jet::query::read_saved_queries(jet::pager_of(*db), db->catalog()))
      got[q.name] = q.sql;
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [name, sql] : expected) {
      ASSERT_TRUE(got.count(name)) << name;
      EXPECT_EQ(normal(got[name]), normal(sql)) << name << "\n" << got[name] << "\n" << sql;
      ++checked;
    }
  }
  EXPECT_GE(checked, 11u);  // nine kinds in queryTestV2000, TrabaCLI3 in two client files
}

TEST(SavedQuery, OnlySelectsAreRecordSources) {
  REQUIRE_FIXTURES();
  auto db = jet::Database::open(testsupport::fixtures_dir() / "access" / "queryTestV2000.mdb");
  struct Refusal {
    const char* name;
    const char* says;
    jet::ErrorCode code = jet::ErrorCode::NotSupported;
  } refusals[] = {
      {"UpdateQuery", "only select, union and crosstab queries"},
      {"AppendQuery", "only select, union and crosstab queries"},
      {"DeleteQuery", "only select, union and crosstab queries"},
      {"MakeTableQuery", "only select, union and crosstab queries"},
      {"PassthroughQuery", "only select, union and crosstab queries"},
      {"DataDefinitionQuery", "only select, union and crosstab queries"},
      // Crosstabs can be read as rows, but not this one, which Jet refuses
      // too: it has an aggregate in its WHERE.
      {"CrosstabQuery", "the aggregate Avg (position 322) cannot be used here",
       jet::ErrorCode::InvalidArgument},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    for (const std::string& source : {std::string(r.name), "select * from " + std::string(r.name)}) {
      try {
        db->open_recordset(source);
        ADD_FAILURE() << "no error";
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), r.code) << e.what();
        EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
      }
    }
  }
  // The union's parts have no FROM: their names are parameters, each part
  // one row (when its WHERE holds); UNION then UNION ALL, left to right.
  jet::Params p;
  for (const char* n : {"Table1.col1", "Table2.col1", "Table3.col1"}) p.set(n, jet::make_text("foo"));
  for (const char* n : {"Table1.col2", "Table2.col2", "Table3.col2"}) p.set(n, jet::make_text("x"));
  p.set("Table3.col3", jet::make_text("zzz"));
  auto u = db->open_recordset("UnionQuery", p);
  EXPECT_EQ(u->size(), 2u);  // (foo, x) once from the UNION, again from the UNION ALL
  // The select query runs: DISTINCT, a LEFT and an INNER join with two
  // conditions, IN, and the same column names from two tables.
  auto rs = db->open_recordset("SelectQuery");
  EXPECT_TRUE(rs->eof() && rs->bof());  // its tables are empty
  EXPECT_FALSE(rs->updatable());
  std::vector<std::string> names;
  for (const auto& f : rs->fields()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Table1.col1", "Table1.col2", "Table1.col3", "Table2.col1",
                                             "Table2.col2", "Table3.col3"}));
}

TEST(SavedQuery, BuilderQueriesRebuildAndRun) {
  for (auto version : {jet::Version::Jet3, jet::Version::Jet4}) {
    testsupport::TempDir dir;
    querytest::build_misc(dir.path() / "m.mdb", version);
    auto db = jet::Database::open(dir.path() / "m.mdb");
    std::map<std::string, std::string> sql;
    for (const auto& q : jet::query::read_saved_queries(jet::pager_of(*db), db->catalog()))
      sql[q.name] = q.sql;
    EXPECT_EQ(normal(sql["Pares"]),
              normal("SELECT izq.k, izq.x AS equis FROM izq WHERE (((izq.k)>1)) ORDER BY izq.x DESC;"));
    EXPECT_EQ(normal(sql["IzqDer"]), normal("SELECT izq.x, d.y FROM izq LEFT JOIN der AS d ON izq.k = d.k;"));
    EXPECT_EQ(normal(sql["Claves"]), normal("SELECT DISTINCT der.k FROM der;"));
    EXPECT_EQ(normal(sql["SobrePares"]), normal("SELECT p.equis FROM Pares AS p WHERE (((p.k)=2));"));
  }
}

}  // namespace

// Rows that contradict each other or name what the query lacks: the query
// is marked damaged, and refused rather than run on a guess.
TEST(SavedQuery, DamagedRowsAreRefused) {
  const auto base = [] {
    return std::vector<QueryRow>{row(1, 1, "", "", "", 1), row(5, 1, "t"), row(5, 2, "u"),
                                 row(6, 1, "", "", "t.k")};
  };
  struct Case {
    const char* what;
    std::vector<QueryRow> extra;
    const char* says;
  } cases[] = {
      {"two kinds", {row(1, 2, "", "", "", 4)}, "2 rows saying its kind"},
      {"two option rows", {row(3, 1, "", "", "", 0), row(3, 2, "", "", "", 2)}, "2 rows of options"},
      {"TOP without a count", {row(3, 1, "", "", "", 0x10)}, "its TOP has no row count"},
      {"TOP of zero", {row(3, 1, "0", "", "", 0x10)}, "its TOP has no row count (\"0\")"},
      {"two WHERE rows", {row(8, 1, "", "", "a"), row(8, 2, "", "", "b")}, "2 WHERE rows"},
      {"a join of an unknown source",
       {row(7, 1, "t", "v", "t.k = v.k", 1)},
       "'v', which is none of its inputs"},
      {"a join of an unknown type", {row(7, 1, "t", "u", "t.k = u.k", 7)}, "unknown type 7"},
      {"a join without condition", {row(7, 1, "t", "u", "", 1)}, "a join has no condition"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto rows = base();
    rows.insert(rows.end(), c.extra.begin(), c.extra.end());
    const auto q = jet::query::rebuild_query("q", rows);
    EXPECT_NE(q.damaged.find(c.says), std::string::npos) << q.damaged;
  }
  EXPECT_EQ(jet::query::rebuild_query("q", base()).damaged, "");
  EXPECT_EQ(jet::query::rebuild_query("q", {}).damaged, "it has no rows in MSysQueries");
  EXPECT_EQ(jet::query::rebuild_query("q", {row(1, 1, "", "", "", 1)}).damaged,
            "it has no input table or query");

  // The planner refuses it, naming the query and what is wrong.
  struct Resolver : jet::query::Resolver {
    jet::query::SavedQuery q;
    std::shared_ptr<const jet::TableDef> find_table(std::string_view) override { return nullptr; }
    const jet::query::SavedQuery* find_query(std::string_view n) override { return n == "q" ? &q : nullptr; }
  } r;
  auto rows = base();
  rows.push_back(row(3, 1, "", "", "", 0x10));
  r.q = jet::query::rebuild_query("q", rows);
  r.q.kind = QueryKind::Select;
  try {
    jet::query::plan_select(jet::query::parse_select("SELECT * FROM q"), r);
    ADD_FAILURE() << "no error";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), jet::ErrorCode::Corrupt);
    EXPECT_NE(std::string(e.what()).find("the saved query 'q' is damaged: its TOP has no row count"),
              std::string::npos)
        << e.what();
  }
}
