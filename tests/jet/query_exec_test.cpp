// Jet SQL on builder-made Jet 3 and Jet 4 databases: tables of statements
// and the rows they must give, with Jet's NULL, collation and number rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "jet/database.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"
#include "tools/dump/canonical_json.h"

namespace {

using namespace querytest;

// Reads the whole recordset into one JSON array text per row, in the order the recordset gives
// them: two fields 1 and abc become [1,"abc"]. Keeping the order matters, because run compares
// these texts as they stand for ordered cases and sorts them only for the others.
std::vector<std::string> rows_of(jet::Recordset& rs) {
  std::vector<std::string> out;
  // A recordset with no rows is at both ends at once. It returns here, so that move_first is not
  // called where there is no first row.
  if (rs.bof() && rs.eof()) return out;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    std::string r = "[";
    for (size_t i = 0; i < rs.fields().size(); ++i) r += (i ? "," : "") + jetdump::value_json(rs.field(i));
    out.push_back(r + "]");
  }
  return out;
}

// Takes its argument by value, so the caller's list keeps its order. Sorting keeps repeated rows,
// so two equal rows must be matched by two in the expected list: a lost or doubled row still
// shows.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// One statement and what it must give. It is filled as an aggregate in declaration order, so a
// case that passes params has to spell out ordered first, even when it is false.
struct Case {
  const char* sql;
  std::vector<std::string> rows;  // canonical JSON rows
  bool ordered = false;           // compare in order (ORDER BY), else as a multiset
  jet::Params params = {};
};

// Each test gets a fresh fixture, hence newly built databases of the version under test, and
// nothing one test does to a file reaches the next.
class QueryExec : public ::testing::TestWithParam<jet::Version> {
 protected:
  void SetUp() override {
    // Both files are finished by their builders before they are opened below. The false makes
    // TrabaCLI3 a saved query instead of a table holding the join's rows.
    build_misc(dir_.path() / "misc.mdb", GetParam());
    build_clients(dir_.path() / "clientes.mdb", GetParam(), false);
    misc_ = jet::Database::open(dir_.path() / "misc.mdb");
    clients_ = jet::Database::open(dir_.path() / "clientes.mdb");
  }
  // Runs the cases one after another and keeps going after a failure. The trace adds the SQL to
  // the message, and a jet::Error is caught inside the loop, so one statement that is refused does
  // not hide the results of those after it.
  void run(jet::Database& db, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.sql);
      try {
        auto rs = db.open_recordset(c.sql, c.params);
        auto got = rows_of(*rs);
        // Without an ORDER BY the row order is not part of what is tested, so both sides are
        // sorted and a case may list its rows in whatever order reads best.
        if (c.ordered)
          EXPECT_EQ(got, c.rows);
        else
          EXPECT_EQ(sorted(got), sorted(c.rows));
      } catch (const jet::Error& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
  // Declared before the databases so that it is destroyed after them: members go in reverse order,
  // and the files are let go before the directory object ends.
  testsupport::TempDir dir_;
  std::unique_ptr<jet::Database> misc_, clients_;
};

// A comparison with NULL gives neither true nor false, and NOT leaves it so; WHERE keeps a row
// only on true. For l not in (5, Null), row 2 has 70000 <> 5 true but 70000 <> Null unknown, so
// the whole is unknown and the row is dropped. An OR with one true side is still true, which is
// why row 1 passes "l = 5 or l is null".
TEST_P(QueryExec, NullNeverCompares) {
  run(*misc_, {
                  {"select id from tipos where l = Null", {}},
                  {"select id from tipos where l <> 5", {"[2]", "[4]", "[5]", "[6]"}},  // NULL row 3 neither
                  {"select id from tipos where not (l = 5)", {"[2]", "[4]", "[5]", "[6]"}},
                  {"select id from tipos where l is null", {"[3]"}},
                  {"select id from tipos where t is not null and id < 3", {"[1]", "[2]"}},
                  {"select id from tipos where l = 5 or l is null", {"[1]", "[3]"}},
                  {"select id from tipos where l in (5, Null)", {"[1]"}},
                  {"select id from tipos where l not in (5, Null)", {}},  // NULL in the list: never true
                  {"select id from tipos where not (l between 1 and 10)", {"[2]", "[4]", "[5]"}},
                  {"select id, l + 1 as n from tipos where id >= 3 and id <= 4", {"[3,null]", "[4,1]"}},
                  {"select id, t & '!' as e from tipos where id = 3", {"[3,\"!\"]"}},  // & takes NULL as ""
              });
}

// Rows 1 and 2 (abc, ABC) are equal, while row 4 (ábc) differs from both yet still sorts before
// 'b'. The empty text of row 6 also sorts before 'b', so that case leaves it out by id. In LIKE, ?
// stands for one character, not one byte: '?BC' finds ábc although its á takes two bytes in UTF-8.
// The last case needs id as a second sort key, since abc and ABC tie on t.
TEST_P(QueryExec, TextComparesCaseInsensitivelyAccentsCount) {
  // The literals with accents are split after the escape because a hex escape takes in every hex
  // digit that follows: written in one piece, \x81 would swallow the B and C of "BC".
  run(*misc_, {
                  {"select id from tipos where t = 'ABC'", {"[1]", "[2]"}},
                  {"select id from tipos where t = 'abc '", {"[1]", "[2]"}},  // trailing blanks do not count
                  {"select id from tipos where t = '\xC3\x81"
                   "BC'",
                   {"[4]"}},  // ÁBC finds ábc only
                  {"select id from tipos where t < 'b' and id <> 6", {"[1]", "[2]", "[4]", "[5]"}},
                  {"select id from tipos where t like 'a*'", {"[1]", "[2]", "[5]"}},
                  {"select id from tipos where t like '?BC'", {"[1]", "[2]", "[4]"}},
                  {"select id from tipos where t like '[!a]bc'", {"[4]"}},
                  {"select id from tipos where t like 'a''b\"c'", {"[5]"}},
                  {"select id from tipos where t = \"a'b\"\"c\"", {"[5]"}},
                  {"select id from tipos where t = ''", {"[6]"}},  // "" is not NULL
                  {"select id from tipos where t in ('ABC', 'x')", {"[1]", "[2]"}},
                  {"select id, t from tipos where id in (1, 2, 4) order by t, id",
                   {"[1,\"abc\"]", "[2,\"ABC\"]",
                    "[4,\"\xC3\xA1"
                    "bc\"]"},
                   true},
              });
}

// Currency is held in ten-thousandths: row 1 stores 50000, which is 5.0000 and equals Long 5, and
// row 6 stores 1000, which equals 0.1. Currency results appear as JSON strings with four decimals,
// and dividing Longs keeps the fraction (5 / 2 is 2.5). A literal beyond the range of Long matches
// no row instead of raising an error. Dates count days from 1899-12-30, so row 2, at 0, is not
// before that day and row 4, at -1.25, is.
TEST_P(QueryExec, NumbersCompareByValueAcrossTypes) {
  run(*misc_,
      {
          {"select id from tipos where b = i", {"[1]", "[4]", "[6]"}},
          {"select id from tipos where l = d", {"[1]"}},
          {"select id from tipos where m = l", {"[1]"}},    // Currency 5.0000 = Long 5
          {"select id from tipos where m = 0.1", {"[6]"}},  // Currency against Double
          {"select id from tipos where d = 0.1", {"[6]"}},
          {"select id from tipos where l = 99999999999999999", {}},  // a Double literal
          {"select id from tipos where l > 2147483646.5", {}},
          {"select id from tipos where d > 1e299", {"[5]"}},
          {"select id from tipos where f = True", {"[1]", "[4]", "[6]"}},
          {"select id from tipos where f", {"[1]", "[4]", "[6]"}},
          {"select id from tipos where f = -1", {"[1]", "[4]", "[6]"}},  // True is -1
          {"select id from tipos where dt = #2000-01-01 12:00:00#", {"[1]"}},
          {"select id from tipos where dt = #1/1/2000 12:00:00 PM#", {"[1]"}},
          {"select id from tipos where dt < #1899-12-30#", {"[4]"}},
          {"select id from tipos where l between -1 and 5 order by l desc", {"[1]", "[6]", "[4]"}, true},
          {"select id, l * 2 as x, m + 1 as y, l / 2 as z from tipos where id = 1",
           {"[1,10,\"6.0000\",2.5]"}},
          {"select id, -l as x from tipos where id = 2", {"[2,-70000]"}},
          {"select id from tipos where (l + 0.5) * 2 = 11", {"[1]"}},
      });
}

// NULL sorts as the lowest value, so it comes first ascending and last descending. DISTINCT
// compares text as = does and shows the first spelling met, abc. The last case sorts by y, which
// is not among the selected columns.
TEST_P(QueryExec, OrderByPutsNullFirstAndDistinctDropsRepeats) {
  run(*misc_, {
                  {"select l from tipos order by l",
                   {"[null]", "[-2147483647]", "[0]", "[1]", "[5]", "[70000]"},
                   true},
                  {"select l from tipos order by l desc",
                   {"[70000]", "[5]", "[1]", "[0]", "[-2147483647]", "[null]"},
                   true},
                  {"select distinct t from tipos where id <= 2", {"[\"abc\"]"}},  // 'abc' and 'ABC' are one
                  {"select distinct f from tipos", {"[true]", "[false]"}},
                  {"select k from der order by k, y desc", {"[null]", "[2]", "[2]", "[3]", "[4]"}, true},
              });
}

// Key 2 is twice in each table and gives 2 x 2 = 4 pairs, and key 3 gives one, so the inner join
// has 5 rows. The left join adds a and n, the right join w and m, for 7 each. The NULL keys of n
// and m do not match each other.
TEST_P(QueryExec, JoinsWithDuplicatesAndMissingPartners) {
  run(*misc_,
      {
          {"select izq.x, der.y from izq inner join der on izq.k = der.k",
           {"[\"b\",\"x\"]", "[\"b\",\"y\"]", "[\"b2\",\"x\"]", "[\"b2\",\"y\"]", "[\"c\",\"z\"]"}},
          {"select izq.x, der.y from izq left join der on izq.k = der.k",
           {"[\"a\",null]", "[\"b\",\"x\"]", "[\"b\",\"y\"]", "[\"b2\",\"x\"]", "[\"b2\",\"y\"]",
            "[\"c\",\"z\"]", "[\"n\",null]"}},
          {"select izq.x, der.y from izq right join der on izq.k = der.k",
           {"[\"b\",\"x\"]", "[\"b\",\"y\"]", "[\"b2\",\"x\"]", "[\"b2\",\"y\"]", "[\"c\",\"z\"]",
            "[null,\"w\"]", "[null,\"m\"]"}},
          // A condition on the optional side in ON keeps the row unmatched...
          {"select izq.x, d.y from izq left join der as d on (izq.k = d.k and d.y <> 'x')",
           {"[\"a\",null]", "[\"b\",\"y\"]", "[\"b2\",\"y\"]", "[\"c\",\"z\"]", "[\"n\",null]"}},
          // ...one in WHERE drops it.
          {"select izq.x, d.y from izq left join der d on izq.k = d.k where d.y is null",
           {"[\"a\",null]", "[\"n\",null]"}},
          // Conditions that are not equalities are checked on each pair.
          {"select izq.x, der.y from izq inner join der on izq.k < der.k where izq.k = 3", {"[\"c\",\"w\"]"}},
          // A comma is a cross join.
          {"select izq.x, der.y from izq, der where izq.k = 1 and der.k = 4", {"[\"a\",\"w\"]"}},
          // Nested joins, and the same table twice under two aliases.
          {"select a.x, b.y, c.y from (izq a inner join der b on a.k = b.k) inner join der c on b.y = c.y "
           "where a.x = 'c'",
           {"[\"c\",\"z\",\"z\"]"}},
      });
}

// Checks the names and types of the result's columns, not its rows.
TEST_P(QueryExec, StarNamesAndExpressions) {
  auto rs =
      misc_->open_recordset("select *, izq.k + 1 as k1, der.k * 2 from izq inner join der on izq.k = der.k");
  std::vector<std::string> names;
  for (const auto& f : rs->fields()) names.push_back(f.name + ":" + jet::type_name(f.type));
  // The star lists the columns of izq and then those of der. Both tables have a k, so those two
  // carry the table name, while x and y stay bare. The product without an alias gets the name
  // Expr1000.
  EXPECT_EQ(names, (std::vector<std::string>{"izq.k:LONG", "x:TEXT", "der.k:LONG", "y:TEXT", "k1:LONG",
                                             "Expr1000:LONG"}));
  // A join is not updatable; the saved query tests below show the same for IzqDer, and the
  // opposite for queries over one table.
  EXPECT_FALSE(rs->updatable());
}

// Pares keeps keys above 1 sorted by x descending: c, b2, b. Queries over it that have no ORDER BY
// of their own keep that order, hence the ordered flag on them. Claves gives key 2 once although
// der has it twice, so joining it with izq gives b and b2 once each; a join with der itself would
// give each of them twice.
TEST_P(QueryExec, SavedQueriesAsSources) {
  run(*misc_, {
                  {"Pares", {"[3,\"c\"]", "[2,\"b2\"]", "[2,\"b\"]"}, true},  // its ORDER BY x DESC
                  {"[Pares]", {"[3,\"c\"]", "[2,\"b2\"]", "[2,\"b\"]"}, true},
                  {"select equis from Pares where k = 2 order by equis", {"[\"b\"]", "[\"b2\"]"}, true},
                  {"select * from Pares as p where p.equis like 'b*'", {"[2,\"b2\"]", "[2,\"b\"]"}, true},
                  {"SobrePares", {"[\"b2\"]", "[\"b\"]"}, true},
                  {"IzqDer",
                   {"[\"a\",null]", "[\"b\",\"x\"]", "[\"b\",\"y\"]", "[\"b2\",\"x\"]", "[\"b2\",\"y\"]",
                    "[\"c\",\"z\"]", "[\"n\",null]"}},
                  {"Claves", {"[2]", "[3]", "[4]", "[null]"}},
                  // A saved query joined with a table is evaluated on its own first.
                  {"select c.k, izq.x from Claves c inner join izq on c.k = izq.k",
                   {"[2,\"b\"]", "[2,\"b2\"]", "[3,\"c\"]"}},
              });
  EXPECT_TRUE(misc_->open_recordset("Pares")->updatable());       // one table, through a saved query
  EXPECT_TRUE(misc_->open_recordset("SobrePares")->updatable());  // and through two
  // A join and a DISTINCT cannot be updated, even when reached through a saved query's name.
  EXPECT_FALSE(misc_->open_recordset("IzqDer")->updatable());
  EXPECT_FALSE(misc_->open_recordset("Claves")->updatable());
}

// Ids are numbered in the order of the job list in build_clients, so client 8 has jobs 10, 11 and
// 12, and the last drops out when planing must be 0. An empty text finds job 8 but not job 7,
// whose codtra is NULL. The number 8.5 is not rounded to fit the Long column, so it finds nothing,
// and neither does a NULL parameter.
TEST_P(QueryExec, ParametersAreBoundValues) {
  auto params = [](std::initializer_list<std::pair<const char*, jet::Value>> named) {
    jet::Params p;
    for (auto& [n, v] : named) p.set(n, v);
    return p;
  };
  // Values without names go to the question marks in the order they are added: 8 to codcli, cald
  // to codtra, where it matches CALD.
  jet::Params positional;
  positional.add(L(8)).add(T("cald"));
  run(*clients_,
      {
          {"select id from trabajos where codcli = ? and codtra = ? and planing = 0",
           {"[10]", "[11]"},
           false,
           positional},
          {"select codtra from trabajos where codtra = [job]",
           {"[\"O'BRIEN\"]"},
           false,
           params({{"job", T("O'BRIEN")}})},
          // A text that would end a literal and add a condition is just a text.
          {"select codtra from trabajos where codtra = [job]",
           {},
           false,
           params({{"job", T("x' or '1'='1")}})},
          {"select codtra from trabajos where codtra = job", {"[\"\"]"}, false, params({{"JOB", T("")}})},
          // A client code given as text is read as a number.
          {"select id from trabajos where codcli = [c] and planing = 0",
           {"[10]", "[11]"},
           false,
           params({{"c", T(" 8 ")}})},
          {"PARAMETERS [c] Long, [t] Text(10); select id from trabajos where codcli = [c] and codtra = [t]",
           {"[10]", "[11]", "[12]"},
           false,
           params({{"c", T("8")}, {"t", T("CALD")}})},
          {"select id from trabajos where codcli = [c]", {}, false, params({{"c", D(8.5)}})},
          {"select id from trabajos where codcli = [c]", {}, false, params({{"c", N()}})},
          {"select id from trabajos where codcli = 99999999999999999 and codtra = 'dsdfd' ", {}},
      });
}

// Each statement must fail with the right code and a message that names the culprit. Positions
// count from 1: in "select * trabajos" the stray word starts at character 10, and for an unclosed
// text the position is that of its opening quote, 39. A text literal against a Long column is a
// type mismatch, whereas a text parameter is first read as a number and fails only when it does
// not read as one, as with 12a.
TEST_P(QueryExec, ClearErrors) {
  struct Bad {
    const char* sql;
    jet::ErrorCode code;
    const char* says;  // part of the message
    jet::Params params = {};
  };
  jet::Params not_a_number;
  // The same value serves two cases: compared with a Long column without a declaration, and bound
  // to a parameter declared as Long, which gives a different message.
  not_a_number.set("c", T("12a"));
  jet::Params one;
  // One value for a statement with two question marks; the message must give the number expected.
  one.add(L(1));
  const std::vector<Bad> bad = {
      {"select * from trabajos where codcli = [c]", jet::ErrorCode::InvalidArgument, "'12a'", not_a_number},
      {"select * from trabajos where codcli = [c]", jet::ErrorCode::InvalidArgument,
       "no value was given for the parameter 'c'"},
      {"select * from trabajos where codcli = ? and codtra = ?", jet::ErrorCode::InvalidArgument, "2 '?'",
       one},
      {"PARAMETERS c Long; select * from trabajos where codcli = c", jet::ErrorCode::InvalidArgument,
       "does not read as LONG", not_a_number},
      {"select * from trabajos where codcli = 'A'", jet::ErrorCode::InvalidArgument, "type mismatch"},
      {"select * from trabajos where codtra = 5", jet::ErrorCode::InvalidArgument, "type mismatch"},
      {"select * from nothere", jet::ErrorCode::NotFound, "'nothere'"},
      {"nothere", jet::ErrorCode::NotFound, "'nothere'"},
      {"select * from trabajos, trabajos", jet::ErrorCode::InvalidArgument, "alias"},
      {"select CLICOD from clientes inner join clientes as c2 on clientes.CLICOD = c2.CLICOD",
       jet::ErrorCode::InvalidArgument, "ambiguous"},
      {"select * from trabajos where", jet::ErrorCode::InvalidArgument, "the end of the statement"},
      {"select * from trabajos group by codcli", jet::ErrorCode::InvalidArgument, "'*' cannot be selected"},
      {"select * trabajos", jet::ErrorCode::InvalidArgument, "'trabajos' (position 10)"},
      {"delete from trabajos", jet::ErrorCode::InvalidArgument, "'delete'"},
      {"select * from trabajos where codtra = 'abc", jet::ErrorCode::InvalidArgument, "position 39"},
      {"select * from trabajos where codcli = 1 = 1", jet::ErrorCode::InvalidArgument, "'='"},
      {"select * from trabajos where Lefty(codtra, 1) = 'a'", jet::ErrorCode::NotSupported,
       "the function Lefty (position 30) is not supported"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.sql);
    try {
      // The error has to come from opening the recordset. No row is read afterwards, so a fault
      // that showed itself only while moving through the rows would end at the failure below.
      clients_->open_recordset(b.sql, b.params);
      ADD_FAILURE() << "no error";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), b.code) << e.what();
      // Looks for a fragment only, so the rest of the wording can change without breaking the
      // test.
      EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
      // The error must also carry the name of the database file it came from.
      EXPECT_EQ(e.file(), clients_->file_name());
    }
  }
}

// Runs every test above once per version; the lambda puts Jet3 or Jet4 in the test's name in place
// of an index.
INSTANTIATE_TEST_SUITE_P(Versions, QueryExec, ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
