// The expression language and the built-in functions, one case a line:
// each expression is selected from the first row of `tipos` (a builder
// database; see query_db.h) and its value compared with the value's JSON
// text. Then aggregates, GROUP BY and HAVING, TOP, UNION, sub-selects and
// crosstabs over the small join tables, and the refusals.
#include <gtest/gtest.h>

#include "jet/database.h"
#include "tests/jet/query_db.h"
#include "tests/jet/statement_rows.h"
#include "tests/support/fixtures.h"
#include "tools/dump/canonical_json.h"

namespace {

class QueryLanguage : public testing::TestWithParam<jet::Version> {
 protected:
  void SetUp() override {
    querytest::build_misc(dir_.path() / "m.mdb", GetParam());
    db_ = jet::Database::open(dir_.path() / "m.mdb");
  }
  // The value of `expr` on the row of tipos with that id, as JSON.
  std::string value(const std::string& expr, int id = 1, const jet::Params& p = {}) {
    auto rs = db_->open_recordset("SELECT " + expr + " AS v FROM tipos WHERE id = " + std::to_string(id), p);
    EXPECT_FALSE(rs->eof()) << expr;
    return rs->eof() ? "" : jetdump::value_json(rs->field(0));
  }
  // The rows of a statement, each its values' JSON joined by '|'.
  std::vector<std::string> rows(const std::string& sql, const jet::Params& p = {}) {
    return querytest::statement_rows(*db_, sql, p);
  }
  testsupport::TempDir dir_;
  std::unique_ptr<jet::Database> db_;
};

TEST_P(QueryLanguage, Expressions) {
  // Row 1: b 5, i 5, l 5, d 5.0, m 5.0000, f True, t "abc", dt 2000-01-01 12:00.
  const struct {
    const char* expr;
    const char* json;
  } cases[] = {
      // dates: m/d/yy with the 00-29 window, m/d/yyyy, ISO with a time
      {"#1/2/03#", "\"2003-01-02T00:00:00\""},
      {"#12/31/29#", "\"2029-12-31T00:00:00\""},
      {"#1/1/30#", "\"1930-01-01T00:00:00\""},
      {"#1/1/97#", "\"1997-01-01T00:00:00\""},
      {"#7/4/1997#", "\"1997-07-04T00:00:00\""},
      {"#1997-07-04 13:45:10#", "\"1997-07-04T13:45:10\""},
      // truth constants are Jet's -1/0 as booleans
      {"Yes", "true"},
      {"No", "false"},
      {"On", "true"},
      {"Off", "false"},
      {"f = Yes", "true"},
      {"f <> True", "false"},
      // operators
      {"t & 1 & Null", "\"abc1\""},
      {"7 Mod 3", "1"},
      {"-7 Mod 3", "-1"},
      {"7.6 Mod 3", "2"},
      {"17 \\ 5", "3"},
      {"2 ^ 10", "1024"},
      {"-2 ^ 2", "-4"},
      {"2 ^ -1", "0.5"},
      {"1 + 2 * 3 Mod 4", "3"},
      {"Not (l > 3)", "false"},
      {"l Between 1 And 5", "true"},
      {"l Not Between 6 And 9", "true"},
      {"l In (1, 5, 9)", "true"},
      {"t Is Null", "false"},
      {"dt Is Not Null", "true"},
      {"True Xor False", "true"},
      {"True Eqv False", "false"},
      {"False Imp Null", "true"},
      {"tipos!t", "\"abc\""},
      {"[tipos]![l] + 1", "6"},
      // Like: * ? # [a-z] [!a-z]
      {"t Like 'a*'", "true"},
      {"t Like '?b?'", "true"},
      {"t Like '[a-c]bc'", "true"},
      {"t Like '[!a]bc'", "false"},
      {"'a1c' Like 'a#c'", "true"},
      {"'abc' Like 'a#c'", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(value(c.expr), c.json);
  }
}

TEST_P(QueryLanguage, Functions) {
  const struct {
    const char* expr;
    const char* json;
    int id = 1;
  } cases[] = {
      // text
      {"Left(t, 2)", "\"ab\""},
      {"Right(t, 2)", "\"bc\""},
      {"Mid(t, 2)", "\"bc\""},
      {"Mid(t, 2, 1)", "\"b\""},
      {"Mid(t, 9, 1)", "\"\""},
      {"Left$(t, 1)", "\"a\""},
      {"Len(t)", "3"},
      {"Len(t)", "3", 4},  // "ábc": characters, not bytes
      {"UCase(t)",
       "\"\xC3\x81"
       "BC\"",
       4},
      {"LCase('ÁBC')",
       "\"\xC3\xA1"
       "bc\""},
      {"Trim('  x  ') & '|'", "\"x|\""},
      {"LTrim('  x ') & '|'", "\"x |\""},
      {"RTrim(' x  ') & '|'", "\" x|\""},
      {"InStr(t, 'c')", "3"},
      {"InStr(t, 'C')", "3"},
      {"InStr(2, 'abab', 'a')", "3"},
      {"InStr(1, 'abAB', 'A', 0)", "3"},
      {"Replace('a-b-c', '-', '+')", "\"a+b+c\""},
      {"Space(2) & '|'", "\"  |\""},
      {"String(3, 'x')", "\"xxx\""},
      {"StrComp('a', 'B')", "-1"},
      {"StrComp('a', 'A')", "0"},
      {"Chr(65) & Asc('a')", "\"A97\""},
      {"Left(Null, 1) Is Null", "true"},
      // conversion and choice
      {"CInt(2.5)", "2"},
      {"CInt(3.5)", "4"},
      {"CLng('12')", "12"},
      {"CDbl('1.5')", "1.5"},
      {"CCur(1.23456)", "\"1.2346\""},
      {"CStr(l) & 'x'", "\"5x\""},
      {"CBool(0)", "false"},
      {"CByte(255)", "255"},
      {"CSng(0.5)", "0.5"},
      {"CDate('2001-02-03')", "\"2001-02-03T00:00:00\""},
      {"Val('12.5 kg')", "12.5"},
      {"Val('x')", "0"},
      {"Str(5)", "\" 5\""},
      {"Str(-5)", "\"-5\""},
      {"Nz(t, 'none')", "\"none\"", 3},
      {"Nz(l, 0)", "0", 3},
      {"Nz(l)", "\"\"", 3},
      {"IIf(l > 3, 'big', 'small')", "\"big\""},
      {"IIf(l > 3, 'big', 'small')", "\"small\"", 3},
      {"IIf(True, 1, 1/0)", "1"},
      {"Switch(l = 1, 'one', l = 5, 'five')", "\"five\""},
      {"Switch(l = 1, 'one') Is Null", "true"},
      {"Choose(2, 'a', 'b', 'c')", "\"b\""},
      {"IsNull(t)", "true", 3},
      {"IsNumeric('1.5')", "true"},
      {"IsNumeric(t)", "false"},
      {"IsDate('2001-02-03')", "true"},
      {"IsDate(t)", "false"},
      // dates
      {"Year(dt) & '-' & Month(dt) & '-' & Day(dt)", "\"2000-1-1\""},
      {"Hour(dt) & ':' & Minute(dt) & ':' & Second(dt)", "\"12:0:0\""},
      {"Weekday(dt)", "7"},  // a Saturday
      {"Weekday(dt, 2)", "6"},
      {"DatePart('q', #8/15/97#)", "3"},
      {"DatePart('yyyy', dt)", "2000"},
      {"DatePart('y', #2/1/2000#)", "32"},
      {"DatePart('ww', #1/8/2000#)", "2"},
      {"DateAdd('m', 1, #1/31/2000#)", "\"2000-02-29T00:00:00\""},
      {"DateAdd('yyyy', -1, #2/29/2000#)", "\"1999-02-28T00:00:00\""},
      {"DateAdd('d', 10, dt)", "\"2000-01-11T12:00:00\""},
      {"DateAdd('h', 36, dt)", "\"2000-01-03T00:00:00\""},
      {"DateDiff('d', #1/1/2000#, #3/1/2000#)", "60"},
      {"DateDiff('m', #1/31/2000#, #2/1/2000#)", "1"},
      {"DateDiff('yyyy', #12/31/1999#, #1/1/2000#)", "1"},
      {"DateDiff('ww', #1/1/2000#, #1/9/2000#)", "2"},
      {"DateSerial(2000, 14, 1)", "\"2001-02-01T00:00:00\""},
      {"DateSerial(99, 1, 0)", "\"1998-12-31T00:00:00\""},
      {"TimeSerial(12, 30, 0)", "\"1899-12-30T12:30:00\""},
      {"DateValue(dt)", "\"2000-01-01T00:00:00\""},
      {"Year(Date()) > 2000", "true"},
      {"Now() >= Date()", "true"},
      // numbers
      {"Abs(-3)", "3"},
      {"Abs(m - 10)", "\"5.0000\""},
      {"Int(-2.5)", "-3"},
      {"Fix(-2.5)", "-2"},
      {"Round(2.5)", "2"},
      {"Round(3.14159, 2)", "3.14"},
      {"Sgn(-4)", "-1"},
      {"Sqr(16)", "4"},
      {"Exp(0)", "1"},
      {"Log(1)", "0"},
      // Format, with Spanish (Spain) regional settings
      {"Format(dt, 'yyyy')", "\"2000\""},
      {"Format(dt, 'dd/mm/yy hh:nn')", "\"01/01/00 12:00\""},
      {"Format(dt, 'mmmm')", "\"enero\""},
      {"Format(dt, 'dddd d')",
       "\"s\xC3\xA1"
       "bado 1\""},
      {"Format(dt, 'Short Date')", "\"01/01/2000\""},
      {"Format(dt, 'Long Date')",
       "\"s\xC3\xA1"
       "bado, 1 de enero de 2000\""},
      {"Format(dt, 'q')", "\"1\""},
      {"Format(1234.5, 'Currency')", "\"1.234,50 \xE2\x82\xAC\""},
      {"Format(1234.5, 'Standard')", "\"1.234,50\""},
      {"Format(1234.5, 'Fixed')", "\"1234,50\""},
      {"Format(0.25, 'Percent')", "\"25,00%\""},
      {"Format(1234.5, '#,##0.00')", "\"1.234,50\""},
      {"Format(5, '000')", "\"005\""},
      {"Format(f, 'Yes/No')", "\"S\xC3\xAD\""},
      {"Format(Null, 'yyyy') Is Null", "true"},
      {"Format(dt, 'h:nn AM/PM')", "\"12:00 PM\""},
      {"Format(#1/1/2000 00:30#, 'hh:nn ampm')", "\"12:30 AM\""},
      // a date or a decimal as text follows the regional settings too
      {"dt & ''", "\"01/01/2000 12:00:00\""},
      {"CStr(d / 2)", "\"2,5\""},
      {"CStr(m)", "\"5\""},
      {"'x' & 1.5", "\"x1,5\""},
      {"Format(dt)", "\"01/01/2000 12:00:00\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(value(c.expr, c.id), c.json);
  }
}

TEST_P(QueryLanguage, AggregatesAndGroups) {
  // izq: (1,a) (2,b) (2,b2) (3,c) (NULL,n); der: (2,x) (2,y) (3,z) (4,w) (NULL,m).
  EXPECT_EQ(rows("SELECT Count(*), Count(k), Sum(k), Min(x), Max(x), Avg(k) FROM izq"),
            (std::vector<std::string>{"5|4|8|\"a\"|\"n\"|2"}));
  EXPECT_EQ(rows("SELECT k, Count(*) AS n FROM izq GROUP BY k"),
            (std::vector<std::string>{"null|1", "1|1", "2|2", "3|1"}));  // groups in key order, NULL first
  EXPECT_EQ(rows("SELECT k, Count(*) AS n FROM izq GROUP BY k HAVING Count(*) > 1"),
            (std::vector<std::string>{"2|2"}));
  EXPECT_EQ(rows("SELECT izq.k, Count(der.y) AS n FROM izq INNER JOIN der ON izq.k = der.k GROUP BY izq.k "
                 "ORDER BY Count(der.y) DESC, izq.k"),
            (std::vector<std::string>{"2|4", "3|1"}));
  EXPECT_EQ(rows("SELECT First(x), Last(x), StDev(k), Var(k), VarP(k) FROM izq WHERE k = 2"),
            (std::vector<std::string>{"\"b\"|\"b2\"|0|0|0"}));
  EXPECT_EQ(rows("SELECT Sum(k) AS s, Count(*) AS n FROM izq WHERE k > 100"),
            (std::vector<std::string>{"null|0"}));  // no rows: one row all the same
  EXPECT_EQ(rows("SELECT k Mod 2 AS odd, Sum(k) FROM izq WHERE k Is Not Null GROUP BY k Mod 2"),
            (std::vector<std::string>{"0|4", "1|4"}));
  EXPECT_EQ(rows("SELECT Sum(m) FROM tipos"),
            (std::vector<std::string>{"\"7.1001\""}));  // Currency stays exact
}

TEST_P(QueryLanguage, TopUnionSubSelectsAndCrosstab) {
  EXPECT_EQ(rows("SELECT TOP 2 k, x FROM izq ORDER BY k DESC"),
            (std::vector<std::string>{"3|\"c\"", "2|\"b\"", "2|\"b2\""}));  // ties with the last are kept
  EXPECT_EQ(rows("SELECT TOP 40 PERCENT x FROM izq ORDER BY x"),
            (std::vector<std::string>{"\"a\"", "\"b\""}));
  EXPECT_EQ(
      rows("SELECT k FROM izq WHERE k Is Not Null UNION SELECT k FROM der WHERE k Is Not Null ORDER BY k"),
      (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(rows("SELECT k FROM izq WHERE k = 2 UNION ALL SELECT k FROM der WHERE k = 2").size(), 4u);
  // Left to right: the UNION removes the repeats before it, UNION ALL adds.
  EXPECT_EQ(
      rows("SELECT k FROM izq WHERE k = 2 UNION SELECT k FROM der WHERE k = 2 UNION ALL SELECT k FROM izq "
           "WHERE k = 2"),
      (std::vector<std::string>{"2", "2", "2"}));
  EXPECT_EQ(rows("SELECT k FROM izq WHERE k = 2 UNION ALL SELECT k FROM der WHERE k = 2 UNION SELECT 3"),
            (std::vector<std::string>{"2", "3"}));
  // Without FROM: one row of its expressions.
  EXPECT_EQ(rows("SELECT 1 + 1 AS two, 'x' & 'y'"), (std::vector<std::string>{"2|\"xy\""}));
  EXPECT_EQ(rows("SELECT x FROM izq WHERE k IN (SELECT k FROM der) ORDER BY x"),
            (std::vector<std::string>{"\"b\"", "\"b2\"", "\"c\""}));
  EXPECT_EQ(rows("SELECT x FROM izq WHERE k NOT IN (SELECT k FROM der WHERE k Is Not Null) ORDER BY x"),
            (std::vector<std::string>{"\"a\""}));
  EXPECT_EQ(rows("SELECT x FROM izq WHERE k > (SELECT Avg(k) FROM der)"),
            (std::vector<std::string>{"\"c\""}));
  EXPECT_EQ(rows("SELECT x FROM izq WHERE k >= (SELECT Max(k) FROM izq)"),
            (std::vector<std::string>{"\"c\""}));
  EXPECT_EQ(rows("SELECT x FROM izq WHERE EXISTS (SELECT * FROM der WHERE k = 4) AND k = 1"),
            (std::vector<std::string>{"\"a\""}));
  EXPECT_EQ(rows("TRANSFORM Count(der.y) AS n SELECT izq.x FROM izq INNER JOIN der ON izq.k = der.k "
                 "GROUP BY izq.x PIVOT der.y IN ('x', 'z')"),
            (std::vector<std::string>{"\"b\"|1|null", "\"b2\"|1|null", "\"c\"|null|1"}));
  // Correlated: the sub-select reads the row of the statement around it.
  EXPECT_EQ(rows("SELECT x, (SELECT Count(*) FROM der WHERE der.k = izq.k) AS n FROM izq ORDER BY x"),
            (std::vector<std::string>{"\"a\"|0", "\"b\"|2", "\"b2\"|2", "\"c\"|1", "\"n\"|0"}));
  EXPECT_EQ(rows("SELECT x FROM izq WHERE NOT EXISTS (SELECT * FROM der WHERE der.k = izq.k) ORDER BY x"),
            (std::vector<std::string>{"\"a\"", "\"n\""}));
  EXPECT_EQ(rows("SELECT x FROM izq AS i WHERE k IN (SELECT k FROM der WHERE y = 'z' AND der.k = i.k)"),
            (std::vector<std::string>{"\"c\""}));
  // Without an IN list the headings are the pivot's values, ascending.
  {
    auto rs = db_->open_recordset(
        "TRANSFORM Count(der.y) SELECT izq.x FROM izq INNER JOIN der ON izq.k = der.k "
        "GROUP BY izq.x PIVOT der.y");
    std::vector<std::string> names;
    for (const auto& f : rs->fields()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"x", "x", "y", "z"}));
    EXPECT_EQ(rs->size(), 3u);
  }
  EXPECT_EQ(rows("TRANSFORM Sum(k) SELECT x FROM izq GROUP BY x PIVOT k Mod 2"),
            (std::vector<std::string>{"\"a\"|null|null|1", "\"b\"|null|2|null", "\"b2\"|null|2|null",
                                      "\"c\"|null|null|3", "\"n\"|null|null|null"}));  // <>, 0, 1
  EXPECT_EQ(
      rows("TRANSFORM Sum(k) SELECT x FROM izq WHERE k Is Not Null GROUP BY x ORDER BY x DESC PIVOT k Mod 2"),
      (std::vector<std::string>{"\"c\"|null|3", "\"b2\"|2|null", "\"b\"|2|null", "\"a\"|null|1"}));
  // An aggregate among the row headings sums up the row.
  EXPECT_EQ(rows("TRANSFORM Count(der.y) SELECT izq.x, Count(der.y) AS total FROM izq INNER JOIN der ON "
                 "izq.k = der.k GROUP BY izq.x PIVOT der.y IN ('x', 'z')"),
            (std::vector<std::string>{"\"b\"|2|1|null", "\"b2\"|2|1|null", "\"c\"|1|null|1"}));
  // Saved queries over saved queries: the fixture's own.
  EXPECT_EQ(rows("SELECT * FROM SobrePares"), (std::vector<std::string>{"\"b2\"", "\"b\""}));
}

TEST_P(QueryLanguage, ParametersWithBracketsAndFormReferences) {
  jet::Params p;
  p.set("Forms!Pedidos!Cliente", jet::make_long(2));
  EXPECT_EQ(rows("SELECT x FROM izq WHERE k = [Forms]![Pedidos]![Cliente] ORDER BY x", p),
            (std::vector<std::string>{"\"b\"", "\"b2\""}));
  EXPECT_EQ(rows("PARAMETERS [Forms![Pedidos]!Cliente] Long; SELECT x FROM izq WHERE k = "
                 "[Forms]![Pedidos]![Cliente] ORDER BY x",
                 p),
            (std::vector<std::string>{"\"b\"", "\"b2\""}));
  jet::Params q;
  q.set("[pK]", jet::make_text("3"));
  EXPECT_EQ(rows("PARAMETERS [pK] Long; SELECT x FROM izq WHERE k = [pK]", q),
            (std::vector<std::string>{"\"c\""}));
}

TEST_P(QueryLanguage, RefusalsNameTheConstructAndItsPosition) {
  const struct {
    const char* sql;
    jet::ErrorCode code;
    const char* says;
  } cases[] = {
      {"SELECT Foo(k) FROM izq", jet::ErrorCode::NotSupported,
       "the function Foo (position 8) is not supported"},
      {"SELECT Left(x) FROM izq", jet::ErrorCode::InvalidArgument,
       "Left (position 8) takes 2 arguments, not 1"},
      {"SELECT x FROM izq WHERE Sum(k) > 1", jet::ErrorCode::InvalidArgument,
       "the aggregate Sum (position 25)"},
      {"SELECT x, Count(*) FROM izq", jet::ErrorCode::InvalidArgument,
       "'x' (position 8) is neither in the GROUP BY nor inside an aggregate"},
      {"SELECT x FROM izq WHERE k = (SELECT k, y FROM der)", jet::ErrorCode::InvalidArgument,
       "must give one column"},
      {"SELECT x FROM izq WHERE k = (SELECT k FROM der)", jet::ErrorCode::InvalidArgument,
       "more than one row"},
      {"SELECT k FROM izq UNION SELECT k, x FROM der", jet::ErrorCode::InvalidArgument,
       "different numbers of columns"},
      {"SELECT * WHERE 1 = 1", jet::ErrorCode::InvalidArgument, "'*' (position 8) needs a FROM"},
      {"SELECT k FROM izq UNION SELECT k FROM der ORDER BY nope", jet::ErrorCode::InvalidArgument,
       "'nope' (position 52) is not a column of the union"},
      {"SELECT CInt(k) FROM izq", jet::ErrorCode::InvalidArgument, "invalid use of Null: CInt"},
      {"SELECT 1 Mod 0 FROM izq", jet::ErrorCode::InvalidArgument, "division by zero"},
      {"SELECT DatePart('zz', k) FROM izq", jet::ErrorCode::InvalidArgument, "'zz' is not an interval"},
      {"SELECT Format(k, 'x;y') FROM izq WHERE k = 1", jet::ErrorCode::InvalidArgument, "several sections"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      auto rs = db_->open_recordset(c.sql);
      for (rs->move_first(); !rs->eof(); rs->move_next()) rs->field(0);
      ADD_FAILURE() << "no error";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, QueryLanguage, testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
