// Hostile or unlucky SQL: long chains of one operator run on a small stack,
// what goes beyond Jet's limits is refused with a message that says so,
// numbers and dates out of range are refused rather than wrapped, and the
// lookups that must stay linear (IN lists, Like, correlated sub-selects)
// give the same rows as the plain reading.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "jet/database.h"
#include "jet/query/engine.h"
#include "jet/query/limits.h"
#include "jet/query/value_ops.h"
#include "jet/store/table_store.h"
#include "tests/jet/query_db.h"
#include "tests/jet/statement_rows.h"
#include "tests/support/fixtures.h"
#include "tools/dump/canonical_json.h"

namespace {

// Runs fn on a thread whose stack is `bytes` long; an exception it throws
// is rethrown here.
void on_small_stack(size_t bytes, const std::function<void()>& fn) {
  struct Job {
    const std::function<void()>* fn;
    std::exception_ptr error;
  } job{&fn, nullptr};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t t;
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    try {
      (*j->fn)();
    } catch (...) {
      j->error = std::current_exception();
    }
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, body, &job), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  if (job.error) std::rethrow_exception(job.error);
}

class QueryLimits : public testing::TestWithParam<jet::Version> {
 protected:
  void SetUp() override {
    querytest::build_misc(dir_.path() / "m.mdb", GetParam());
    db_ = jet::Database::open(dir_.path() / "m.mdb");
  }
  // The value of `expr` on the row of tipos with that id, as JSON.
  std::string value(const std::string& expr, int id = 1) {
    auto rs = db_->open_recordset("SELECT " + expr + " AS v FROM tipos WHERE id = " + std::to_string(id));
    EXPECT_FALSE(rs->eof()) << expr;
    return rs->eof() ? "" : jetdump::value_json(rs->field(0));
  }
  size_t count(const std::string& sql) {
    auto rs = db_->open_recordset(sql);
    size_t n = 0;
    for (rs->move_first(); !rs->eof(); rs->move_next()) ++n;
    return n;
  }
  // The message of the error that running `sql` raises ("" when none).
  std::string refusal(const std::string& sql) {
    try {
      auto rs = db_->open_recordset(sql);
      for (rs->move_first(); !rs->eof(); rs->move_next())
        for (size_t i = 0; i < rs->fields().size(); ++i) jetdump::value_json(rs->field(i));
    } catch (const jet::Error& e) {
      return e.what();
    }
    return "";
  }
  testsupport::TempDir dir_;
  std::unique_ptr<jet::Database> db_;
};

std::string chain(const std::string& term, const std::string& op, int terms) {
  std::string s = term;
  for (int i = 1; i < terms; ++i) s += op + term;
  return s;
}

// 20,000 terms of one operator are parsed, bound and evaluated on a 1 MB
// stack: a chain is one node, not one stack frame per operator.
TEST_P(QueryLimits, LongChainsRunOnASmallStack) {
  const struct {
    std::string expr, json;
  } cases[] = {
      {chain("1", "+", 20000), "20000"},
      {chain("l", "-", 20000), std::to_string(5 - 5 * 19999)},
      {chain("1", "*", 20000), "1"},
      {chain("'a'", "&", 15000), "\"" + std::string(15000, 'a') + "\""},
      {chain("2", "^", 3), "16"},  // left to right: (2 ^ 2) ^ 2
      {chain("True", " Xor ", 6001), "true"},
      {chain("l=5", " And ", 6000), "true"},
      {chain("l=1", " Or ", 6000) + " Or l=5", "true"},
      {chain("1", "+2-", 10000), "10000"},  // operators mixed within one precedence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr.substr(0, 40));
    on_small_stack(1 << 20, [&] { EXPECT_EQ(value(c.expr), c.json); });
  }
  // The same chain as a condition of the WHERE, read on the small stack.
  on_small_stack(1 << 20, [&] {
    EXPECT_EQ(count("SELECT id FROM tipos WHERE " + chain("l", "+", 15000) + " > 0"), 3u);
  });
}

// Every conversion to a date or a whole number checks its range: dates run
// from 100-01-01 to 9999-12-31, as Jet's; a huge double is refused, never
// cast into a wrapped value.
TEST_P(QueryLimits, DatesAndNumbersStayInRange) {
  // Row 5 of tipos: d is 1e300, dt is 9999-12-31.
  const struct {
    const char* expr;
    const char* json;  // nullptr: refused with an overflow
  } cases[] = {
      {"Year(d)", nullptr},
      {"Format(d, 'yyyy-mm-dd')", nullptr},
      {"DateDiff('s', -d, d)", nullptr},
      {"Year(3e6)", nullptr},
      {"Left('abc', d)", nullptr},
      {"Mid('abc', d)", nullptr},
      {"CSng(d)", nullptr},
      {"CCur(d)", nullptr},
      {"CLng(d)", nullptr},
      {"Round(1.5, d)", nullptr},
      {"Int(d) Mod 2", nullptr},
      {"DateAdd('yyyy', d, dt)", nullptr},
      {"DateAdd('d', 1, dt)", nullptr},
      {"DateAdd('s', 86400, dt)", nullptr},
      {"dt + 1", nullptr},
      {"CDate(-657435)", nullptr},
      {"DateSerial(2000, 1, 1000000000)", nullptr},
      {"TimeSerial(1000000000, 0, 0)", nullptr},
      {"CStr(CDate(d))", nullptr},
      {"1e999", nullptr},
      {"Len(String(3e9, 'x'))", nullptr},
      {"DateDiff('s', CDate(-657434), dt)", nullptr},
      // the edges of the range are dates
      {"Year(dt)", "9999"},
      {"Year(CDate(-657434))", "100"},
      {"Year(2958465.5)", "9999"},
      {"DateAdd('d', -1, dt)", "\"9999-12-30T00:00:00\""},
      {"Left('abc', 2147483647)", "\"abc\""},
      {"Len(Space(65535))", "65535"},
      {"DateDiff('d', CDate(-657434), dt)", "3615899"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    if (c.json) {
      EXPECT_EQ(value(c.expr, 5), c.json);
      continue;
    }
    const std::string why = refusal(std::string("SELECT ") + c.expr + " AS v FROM tipos WHERE id = 5");
    EXPECT_TRUE(why.find("overflow") != std::string::npos || why.find("out of range") != std::string::npos)
        << why;
  }
  // TOP of more rows than a size can count takes them all.
  EXPECT_EQ(count("SELECT TOP 100000000000000000000000 id FROM tipos"), 6u);
}

std::string repeat(const std::string& item, const std::string& sep, int n) {
  return chain(item, sep, n);
}

// Jet's limits: just within each one a statement runs, just past it the
// statement is refused with a message that names the limit.
TEST_P(QueryLimits, JetsLimitsAreRefusedByName) {
  auto joins = [](int tables) {
    std::string s = "SELECT t1.id FROM (tipos AS t1";
    for (int i = 2; i <= tables; ++i) {
      const std::string t = "t" + std::to_string(i);
      s += " INNER JOIN tipos AS " + t + " ON t1.id = " + t + ".id";
    }
    return s + ")";
  };
  const struct {
    std::string sql;
    size_t rows;       // within the limit
    std::string past;  // the same just past it
    const char* why;
  } cases[] = {
      {"SELECT '" + std::string(63970, 'x') + "' FROM tipos", 6,
       "SELECT '" + std::string(64000, 'x') + "' FROM tipos", "64,000"},
      {"SELECT " + repeat("id", ",", 255) + " FROM tipos", 6,
       "SELECT " + repeat("id", ",", 256) + " FROM tipos", "at most 255"},
      {"SELECT id FROM tipos WHERE " + repeat("id > 0", " AND ", 100), 6,
       "SELECT id FROM tipos WHERE " + repeat("id > 0", " AND ", 101), "99"},
      {"SELECT id FROM tipos GROUP BY id HAVING " + repeat("id > 0", " AND ", 100), 6,
       "SELECT id FROM tipos GROUP BY id HAVING " + repeat("id > 0", " AND ", 101), "99"},
      {"SELECT id FROM tipos WHERE " + repeat("id = 1", " OR ", 1001), 1,
       "SELECT id FROM tipos WHERE " + repeat("id = 1", " OR ", 1002), "1,000"},
      {joins(32), 6, joins(33), "32 tables"},
      {"SELECT Len(Space(65535)) FROM tipos", 6, "SELECT Len(Space(65536)) FROM tipos", "65,535"},
      {"SELECT Len(String(65535, 'x')) FROM tipos", 6, "SELECT Len(String(65536, 'x')) FROM tipos", "65,535"},
      {"SELECT Len(Space(65534) & 'x') FROM tipos", 6, "SELECT Len(Space(65535) & 'x') FROM tipos", "65,535"},
      {"SELECT Len(Space(65534) + 'x') FROM tipos", 6, "SELECT Len(Space(65535) + 'x') FROM tipos", "65,535"},
      {"SELECT Len(Replace(Space(65535), ' ', 'y')) FROM tipos", 6,
       "SELECT Len(Replace(Space(65535), ' ', 'yy')) FROM tipos", "65,535"},
      {"TRANSFORM Count(*) SELECT id FROM tipos GROUP BY id PIVOT l IN (" + repeat("1", ",", 254) + ")", 6,
       "TRANSFORM Count(*) SELECT id FROM tipos GROUP BY id PIVOT l IN (" + repeat("1", ",", 255) + ")",
       "at most 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.past.substr(0, 60));
    EXPECT_EQ(count(c.sql), c.rows);
    const std::string why = refusal(c.past);
    EXPECT_NE(why.find("beyond Jet's limits"), std::string::npos) << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// A crosstab whose PIVOT has no IN list gets a column for each value: past
// 255 columns it is refused; a saved query past a limit is refused when read;
// and an evaluation that would hold more values, or meet more rows, than
// its bounds stops with an error before it has them all.
TEST(QueryLimitsData, CrosstabColumnsAndHeldValuesAreBounded) {
  testsupport::TempDir dir;
  const auto path = dir.path() / "n.mdb";
  {
    jet::Builder b(path, {jet::Version::Jet4, 44000});
    const auto n = b.add_table({"n", {{"k", jet::ColumnType::Long}, {"g", jet::ColumnType::Long}}, {}});
    for (int i = 1; i <= 300; ++i)
      b.add_row(n, std::vector<jet::Value>{querytest::L(i), querytest::L(i % 2)});
    jet::QueryDesign q;  // a saved query past a limit, read by name (folded into what reads it)
    q.name = "Muchos";
    q.sources = {{"n", ""}};
    q.columns = {{"n.k", ""}};
    q.where = "k = 0";
    for (int i = 1; i <= 2500; ++i) q.where += " OR k=" + std::to_string(i);
    b.add_query(q);
    b.finish();
  }
  auto db = jet::Database::open(path);
  auto columns = [&](const std::string& sql) { return db->open_recordset(sql)->fields().size(); };
  EXPECT_EQ(columns("TRANSFORM Count(*) SELECT g FROM n WHERE k <= 254 GROUP BY g PIVOT k"), 255u);
  try {
    columns("TRANSFORM Count(*) SELECT g FROM n WHERE k <= 255 GROUP BY g PIVOT k");
    ADD_FAILURE() << "no error";
  } catch (const jet::Error& e) {
    EXPECT_NE(std::string(e.what()).find("more than 255 columns"), std::string::npos) << e.what();
  }
  for (const char* source : {"Muchos", "SELECT k FROM Muchos WHERE k > 3"}) {
    try {
      columns(source);
      ADD_FAILURE() << "no error";
    } catch (const jet::Error& e) {
      EXPECT_NE(std::string(e.what()).find("2500 ORs in a WHERE"), std::string::npos) << e.what();
    }
  }
  db.reset();
  // 90,000 rows of 60,000 characters would take 5 GB: past the bound (here
  // 8 MiB) the evaluation stops; within it, it runs.
  jet::TableStore store(jet::open_file(path, jet::OpenMode::ReadOnly));
  jet::query::QueryEngine engine(store);
  engine.held_limit = 8 << 20;
  EXPECT_EQ(engine.evaluate("SELECT a.k, Space(20) AS s FROM n AS a, n AS b", {})->size(), 90000u);
  try {
    engine.evaluate("SELECT a.k, Space(60000) AS s FROM n AS a, n AS b", {});
    ADD_FAILURE() << "no error";
  } catch (const jet::Error& e) {
    EXPECT_NE(std::string(e.what()).find("8 MiB of values at once"), std::string::npos) << e.what();
  }
  // A cross product that holds nothing but meets 27 million pairs: past the
  // bound (here a million rows) it stops.
  engine.rows_limit = 1000000;
  EXPECT_EQ(engine.evaluate("SELECT Count(*) FROM n AS a, n AS b", {})->size(), 1u);
  try {
    engine.evaluate("SELECT Count(*) FROM n AS a, n AS b, n AS c", {});
    ADD_FAILURE() << "no error";
  } catch (const jet::Error& e) {
    EXPECT_NE(std::string(e.what()).find("more than 1000000 rows"), std::string::npos) << e.what();
  }
}

// LIKE by a reference that tries every split of the text at each star,
// over every pattern of a few elements and every text of a's and b's.
bool like_reference(const std::string& t, size_t ti, const std::vector<std::string>& p, size_t pi) {
  if (pi == p.size()) return ti == t.size();
  if (p[pi] == "*")
    for (size_t k = ti; k <= t.size(); ++k)
      if (like_reference(t, k, p, pi + 1)) return true;
  if (ti == t.size() || p[pi] == "*") return false;
  const char c = t[ti];
  const bool one = p[pi] == "?" || (p[pi] == "[!a]" ? c != 'a' : p[pi] == std::string(1, c));
  return one && like_reference(t, ti + 1, p, pi + 1);
}

TEST(QueryLimitsLike, ThePatternReadOnceMatchesAsTheReference) {
  const std::vector<std::string> parts = {"a", "b", "*", "?", "[!a]"};
  std::vector<std::vector<std::string>> patterns = {{}};
  for (int len = 1; len <= 5; ++len)
    for (size_t at = patterns.size(), i = 0; i < at; ++i)
      if (patterns[i].size() == static_cast<size_t>(len - 1))
        for (const auto& p : parts) {
          auto next = patterns[i];
          next.push_back(p);
          patterns.push_back(next);
        }
  std::vector<std::string> texts = {""};
  for (size_t i = 0; i < texts.size() && texts[i].size() < 6; ++i) {
    texts.push_back(texts[i] + "a");
    texts.push_back(texts[i] + "B");  // letters fold: B matches b
  }
  size_t checked = 0;
  for (const auto& p : patterns) {
    std::string sql;
    for (const auto& e : p) sql += e;
    const jet::query::LikePattern compiled(sql);
    for (const auto& t : texts) {
      std::string lower = t;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      ASSERT_EQ(compiled.matches(t), like_reference(lower, 0, p, 0)) << "'" << t << "' Like '" << sql << "'";
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000u);
}

// An IN list of constants is looked up by key: the same truths as the
// comparison item by item, NULL among the items included.
TEST_P(QueryLimits, InListsByKeyGiveTheComparisonsTruths) {
  const struct {
    const char* expr;
    const char* json;
  } cases[] = {
      {"l In (1, 5.0, 9)", "true"}, {"m In (5)", "true"},          {"d In (5)", "true"},
      {"l In (1, 2)", "false"},     {"l In (1, Null)", "null"},    {"l Not In (1, Null)", "null"},
      {"l Not In (1, 2)", "true"},  {"t In ('ABC', 'x')", "true"}, {"t In ('abc ')", "true"},
      {"t In ('ab')", "false"},     {"f In (True)", "true"},       {"f In (-1)", "true"},
      {"[p] In (5, 6)", "true"},    {"[q] In ('abc')", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    auto rs = db_->open_recordset(std::string("SELECT ") + c.expr + " AS v FROM tipos WHERE id = 1",
                                  jet::Params{}.set("p", querytest::T("5")).set("q", querytest::L(7)));
    EXPECT_EQ(jetdump::value_json(rs->field(0)), c.json);
  }
  // A text against numbers is still a type mismatch.
  EXPECT_NE(refusal("SELECT id FROM tipos WHERE t In (1, 2)").find("type mismatch"), std::string::npos);
}

// A correlated sub-select whose correlation is "inner = outer column" is
// evaluated once and parted by the inner values: the rows are those of the
// same sub-select evaluated for each outer row, which it still is when the
// WHERE reads the outer row any other way (here a condition that is true
// whenever the equality can hold).
TEST(QueryLimitsCorrelated, OnceForAllRowsGivesTheRowsOfEachRowsOwn) {
  testsupport::TempDir dir;
  querytest::build_clients(dir.path() / "c.mdb", jet::Version::Jet4, false);
  auto db = jet::Database::open(dir.path() / "c.mdb");
  auto rows = [&](const std::string& sql) { return querytest::statement_rows(*db, sql); };
  const struct {
    std::string sql, outer_also;  // the statement, with "%" where the WHERE may go on
  } cases[] = {
      {"SELECT id FROM trabajos AS t WHERE importe > (SELECT Avg(importe) FROM trabajos AS u WHERE u.codcli "
       "= "
       "t.codcli%)",
       " AND t.codcli = t.codcli"},
      {"SELECT CLICOD, (SELECT Count(*) FROM trabajos AS u WHERE c.CLICOD = u.codcli AND planing = 0%) AS n "
       "FROM clientes AS c ORDER BY CLICOD",
       " AND c.CLICOD = c.CLICOD"},
      {"SELECT CLICOD FROM clientes AS c WHERE EXISTS (SELECT * FROM trabajos AS u WHERE u.codcli = c.CLICOD "
       "AND planing = 3%) ORDER BY CLICOD",
       " AND c.CLICOD = c.CLICOD"},
      {"SELECT CLICOD FROM clientes AS c WHERE NOT EXISTS (SELECT * FROM trabajos AS u WHERE u.codcli = "
       "c.CLICOD%) ORDER BY CLICOD",
       " AND c.CLICOD = c.CLICOD"},
      {"SELECT id FROM trabajos AS t WHERE codtra IN (SELECT codtra FROM trabajos AS u WHERE u.codcli = "
       "t.codcli "
       "AND u.planing = 3%)",
       " AND t.codcli = t.codcli"},
      {"SELECT CLICOD, (SELECT Max(codtra) FROM trabajos AS u WHERE u.codcli = c.CLICOD%"
       " GROUP BY codcli) AS m FROM clientes AS c ORDER BY CLICOD",
       " AND c.CLICOD = c.CLICOD"},
      {"SELECT CLICOD FROM clientes AS c WHERE EXISTS (SELECT * FROM clientes AS d WHERE d.clies = c.clies "
       "AND "
       "d.CLICOD <> c.CLICOD%) ORDER BY CLICOD",
       ""},
      {"SELECT CLICOD FROM clientes AS c WHERE 1 < (SELECT Count(*) FROM clientes AS d WHERE d.clies = "
       "c.clies%) ORDER BY CLICOD",
       " AND c.clies = c.clies"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto with = [&](const std::string& more) {
      std::string s = c.sql;
      s.replace(s.find('%'), 1, more);
      return s;
    };
    const auto once = rows(with(""));
    EXPECT_FALSE(once.empty());
    if (!c.outer_also.empty()) {
      EXPECT_EQ(once, rows(with(c.outer_also)));
    }
  }
  // Client 9 has no jobs: its count is the one group over nothing, 0.
  const auto counts = rows(
      "SELECT CLICOD, (SELECT Count(*) FROM trabajos AS u WHERE u.codcli = c.CLICOD) FROM clientes AS c "
      "WHERE CLICOD IN (8, 9)");
  EXPECT_EQ(counts, (std::vector<std::string>{"8|3", "9|0"}));
  // Statuses "A" and "a" are equal texts, "B" four clients' own.
  EXPECT_EQ(rows("SELECT CLICOD FROM clientes AS c WHERE 1 < (SELECT Count(*) FROM clientes AS d WHERE "
                 "d.clies = c.clies) ORDER BY CLICOD"),
            (std::vector<std::string>{"1", "4", "5", "8", "10", "11"}));
}

// A UNION removes the repeats of every row before it and its own, a UNION
// ALL keeps them: each row's key is looked up once however many parts
// follow.
TEST_P(QueryLimits, UnionPartsKeepOrDropRepeatsInTurn) {
  // izq.k: 1, 2, 2, 3, NULL; der.k: 2, 2, 3, 4, NULL.
  EXPECT_EQ(count("SELECT k FROM izq UNION ALL SELECT k FROM izq UNION SELECT k FROM der"), 5u);
  EXPECT_EQ(count("SELECT k FROM izq UNION SELECT k FROM izq UNION ALL SELECT k FROM der"), 9u);
  EXPECT_EQ(count("SELECT k FROM izq UNION ALL SELECT k FROM der"), 10u);
  EXPECT_EQ(
      count("SELECT k FROM izq UNION SELECT k FROM der UNION ALL SELECT k FROM izq UNION SELECT k FROM der"),
      5u);
}

INSTANTIATE_TEST_SUITE_P(Versions, QueryLimits, testing::Values(jet::Version::Jet3, jet::Version::Jet4));

}  // namespace
