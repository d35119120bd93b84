// The Jet SQL subset's parser: literals as Jet reads them, names, joins,
// parameters, and errors that name the first token not understood.
#include <gtest/gtest.h>

#include "jet/error.h"
#include "jet/query/dates.h"
#include "jet/query/parser.h"

namespace {

using namespace jet::query;

// Gives the right operand of the WHERE's top-level operator, here the literal after "x =". The
// reference points into the statement, which must outlive it, and the WHERE must have two
// operands.
const Expr& where_right(const SelectStmt& st) {
  return *st.where->args[1];
}

TEST(SqlParser, LiteralsAsJetReadsThem) {
  // Only one of number and text counts, depending on the type. Dates are days since 1899-12-30
  // with the time as a fraction: 2000-01-01 is 36526, so 1/31/2000, read month first, is 36556,
  // and 10:30 PM adds 22.5/24.
  struct Case {
    const char* literal;
    jet::ColumnType type;
    double number;
    const char* text;
  } cases[] = {
      {"2147483647", jet::ColumnType::Long, 2147483647.0, ""},
      {"2147483648", jet::ColumnType::Double, 2147483648.0, ""},  // beyond Long: a Double
      {"99999999999999999", jet::ColumnType::Double, 1e17, ""},
      {"1.5", jet::ColumnType::Double, 1.5, ""},
      {".5", jet::ColumnType::Double, 0.5, ""},
      {"1e3", jet::ColumnType::Double, 1000, ""},
      {"'it''s'", jet::ColumnType::Text, 0, "it's"},
      {"\"say \"\"hi\"\"\"", jet::ColumnType::Text, 0, "say \"hi\""},
      {"'O\"Brien'", jet::ColumnType::Text, 0, "O\"Brien"},
      {"''", jet::ColumnType::Text, 0, ""},
      {"#2000-01-01#", jet::ColumnType::DateTime, 36526, ""},
      {"#1/31/2000 10:30:00 PM#", jet::ColumnType::DateTime, 36556 + (22.5 / 24), ""},
      {"#12:00#", jet::ColumnType::DateTime, 0.5, ""},
      {"True", jet::ColumnType::Boolean, 1, ""},
      {"false", jet::ColumnType::Boolean, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    const SelectStmt st = parse_select(std::string("select * from t where x = ") + c.literal);
    const Expr& e = where_right(st);
    ASSERT_EQ(e.kind, ExprKind::Literal);
    EXPECT_EQ(e.value.type, c.type);
    // The type decides which member holds the value: s for Text, i for Long and Boolean, d for
    // Double and DateTime. True is stored as 1.
    if (c.type == jet::ColumnType::Text)
      EXPECT_EQ(e.value.s, c.text);
    else if (c.type == jet::ColumnType::Long || c.type == jet::ColumnType::Boolean)
      EXPECT_EQ(static_cast<double>(e.value.i), c.number);
    else
      EXPECT_NEAR(e.value.d, c.number, 1e-9);
  }
  // The temporary statement lives until the whole expression ends, so the flag is read while the
  // reference still holds.
  EXPECT_TRUE(where_right(parse_select("select * from t where x = Null")).value.null);
}

TEST(SqlParser, NamesJoinsAndParameters) {
  // One statement mixes the forms that names take: bracketed with blanks and accents, two bare
  // words as a parameter name, and a type with a size. Keywords vary in case, and LEFT OUTER must
  // read as LEFT.
  const SelectStmt st = parse_select(
      "PARAMETERS [Código cliente] Long, User Name Text (50);\n"
      "SeLeCt DISTINCT a.*, [Mis trabajos].[Código] AS c, b.x "
      "FROM ([Mis trabajos] AS a LEFT OUTER JOIN b ON a.k = b.k) RIGHT JOIN c ON (b.y = c.y) "
      "WHERE a.z = ? AND [Código cliente] = ? ORDER BY c DESC, b.x;");
  ASSERT_EQ(st.params.size(), 2u);
  EXPECT_EQ(st.params[0].name, "Código cliente");
  EXPECT_EQ(st.params[0].type, jet::ColumnType::Long);
  EXPECT_EQ(st.params[1].name, "User Name");
  EXPECT_EQ(st.params[1].type, jet::ColumnType::Text);
  EXPECT_TRUE(st.distinct);
  ASSERT_EQ(st.items.size(), 3u);
  EXPECT_TRUE(st.items[0].star);
  EXPECT_EQ(st.items[0].star_qualifier, "a");
  // The qualifier stays as written, although the table has the alias a: the parser does not match
  // names to sources.
  EXPECT_EQ(st.items[1].expr->qualifier, "Mis trabajos");
  EXPECT_EQ(st.items[1].expr->name, "Código");
  EXPECT_EQ(st.items[1].alias, "c");
  // The joins form one tree, so FROM has a single entry: a RIGHT join whose left side is the
  // parenthesized LEFT join of a and b, and whose right side is c.
  ASSERT_EQ(st.from.size(), 1u);
  const Source& top = *st.from[0];
  ASSERT_TRUE(top.is_join);
  EXPECT_EQ(top.join, JoinKind::Right);
  ASSERT_TRUE(top.left->is_join);
  EXPECT_EQ(top.left->join, JoinKind::Left);
  EXPECT_EQ(top.left->left->name, "Mis trabajos");
  EXPECT_EQ(top.left->left->alias, "a");
  // Only the two question marks count; the named parameter between them does not.
  EXPECT_EQ(st.positional_count, 2);
  ASSERT_EQ(st.order_by.size(), 2u);
  EXPECT_TRUE(st.order_by[0].descending);
  EXPECT_FALSE(st.order_by[1].descending);
}

TEST(SqlParser, ErrorsNameTheFirstTokenNotUnderstood) {
  // Positions count from 1: in "select * from t order x" the x is character 23. An unclosed string
  // is reported at its opening quote, 27, not at the end of the text. One final ';' is allowed, so
  // "1;; x" fails at the second.
  struct Case {
    const char* sql;
    const char* says;
  } cases[] = {
      {"select * from t where", "at the end of the statement"},
      {"select * from t order x", "at 'x' (position 23): expected BY"},
      {"select * from t group a", "at 'a' (position 23): expected BY"},
      {"select * from t union all", "expected SELECT after UNION"},
      {"select top x * from t", "at 'x' (position 12): expected a number after TOP"},
      {"select top 5.5 * from t", "TOP takes a whole number"},
      {"select * from t where a like 'x' with", "expected OWNERACCESS"},
      {"select * into n from t", "at 'into'"},
      {"update t set a = 1", "at 'update'"},
      {"select * from t where a = (select 1 from u union select 2 from v)", "a UNION inside a sub-select"},
      {"select * from t join u on t.a = u.a", "at 'join'"},
      {"select * from t full join u on t.a = u.a", "at 'full'"},
      {"select * from t where a == 1", "at '='"},
      {"select * from t where a != 1", "'!=' is not Jet SQL"},
      {"select * from t where a = 'x", "position 27"},
      {"select * from t where d = #2001-02-30#", "not a date"},
      {"select * from t where a = 12abc", "'12a' is not a number"},
      {"select * from t where [f](a) = 1", "'f' is not a function"},
      {"transform sum(x) select a from t pivot b", "a TRANSFORM needs a GROUP BY"},
      {"select * from t where a = 1;; x", "at ';'"},
      {"select * from [t", "'[' without its ']'"},
      {"select a from t where a = 1 extra", "at 'extra'"},
      {"select * from t where a = @x", "'@' is not understood"},
      {"PARAMETERS x Foo; select * from t", "at 'Foo'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      parse_select(c.sql);
      ADD_FAILURE() << "no error";
    } catch (const jet::Error& e) {
      // Whatever the mistake, the code is the same, so only the message tells the cases apart.
      EXPECT_EQ(e.code(), jet::ErrorCode::InvalidArgument);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(SqlParser, StatementOrName) {
  // Only the start decides, not whether the text would parse: "(select)" passes. The keyword must
  // end there, so "SELECT*" is a statement while "Selection" and "select_all" are names, as is the
  // bracketed "[select]".
  for (const char* s : {"select * from t", "  SELECT* from t", "PARAMETERS a Long; select a from t",
                        "(select)", "delete from t", "\nselect\t*"})
    EXPECT_TRUE(looks_like_statement(s)) << s;
  for (const char* s : {"trabajos", "TrabaCLI3", "[select]", "Selection", "Selecciones", "select_all"})
    EXPECT_FALSE(looks_like_statement(s)) << s;
}

TEST(SqlParser, DatesOfJet) {
  EXPECT_EQ(parse_date_text("1899-12-30"), 0.0);
  // Before day zero the fraction is taken away, not added: the 29th is -1 and 06:00 is 0.25,
  // giving -1.25. Plain addition would give -0.75, which stands for 18:00 on the 30th.
  EXPECT_EQ(parse_date_text("1899-12-29 06:00:00"), -1.25);  // the time counts forward from midnight
  EXPECT_EQ(parse_date_text("2000-02-29T12:00:00"), 36585.5);
  EXPECT_EQ(parse_date_text("12/31/9999"), 2958465.0);
  // Bad dates give no value instead of an error. 2001 has no 29 February, and 13/01/2000 is not
  // retried with the day first.
  for (const char* bad :
       {"2001-02-29", "13/01/2000", "2000-01-01 25:00", "2000-1", "x", "", "2000-01-01 10:00 XM"})
    EXPECT_EQ(parse_date_text(bad), std::nullopt) << bad;
}

}  // namespace

// Nesting is bounded: a damaged or hostile text is refused, not run out of
// stack.
TEST(SqlParser, DeepNestingIsRefused) {
  // The four texts nest in different ways: parentheses in an expression, unary minus, NOT, and
  // parentheses in FROM. Each one needs its own way to the depth limit. The parentheses are never
  // closed, so the limit must act before the parser reaches the end and complains of that instead.
  std::string nots;
  for (int i = 0; i < 10000; ++i) nots += "not ";
  for (const std::string& sql :
       {"select * from t where a = " + std::string(100000, '(') + "1",
        "select * from t where a = " + std::string(100000, '-') + "1", "select * from t where " + nots + "a",
        "select * from " + std::string(100000, '(') + "t"}) {
    try {
      parse_select(sql);
      ADD_FAILURE() << "no error";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), jet::ErrorCode::InvalidArgument);
      EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
    }
  }
  // Within the bound it parses.
  EXPECT_NO_THROW(
      parse_select("select * from t where a = " + std::string(50, '(') + "1" + std::string(50, ')')));
}
