// Jet's value rules the executor and the hashes share: LIKE, equality keys
// that agree with comparison, typed values read from command lines, and
// text equality that agrees with the keys the indexes hold.
#include "jet/query/value_ops.h"

#include <gtest/gtest.h>

#include <cstring>

#include "jet/data/collation.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/error.h"
#include "jet/index/key_encoding.h"
#include "jet/query/params.h"
#include "jet/query/row_store.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"

namespace {

using namespace jet::query;
using querytest::B;
using querytest::D;
using querytest::L;
using querytest::M;
using querytest::T;

TEST(ValueOps, LikeWithJetWildcards) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"AVERÍA", "aver*", true},
      {"AVERÍA", "*ía", true},
      {"AVERÍA", "*ia", false},  // accents count
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"a1c", "a#c", true},
      {"abc", "a#c", false},
      {"abc", "[a-c]bc", true},
      {"dbc", "[!a-c]bc", true},
      {"abc", "[!a-c]bc", false},
      {"a*c", "a[*]c", true},
      {"abc", "a[*]c", false},
      {"", "*", true},
      {"", "?", false},
      {"x", "", false},
      {"O'BRIEN", "o'*", true},
      {"abcabc", "*bc*bc", true},
      {"abcab", "*bc*bc", false},
      {"Ñ-01", "ñ-##", true},
      {"a-b", "a[-]b", true},
      {"aXb", "a[!-]b", true},
      // A range of letters holds the letters that sort between its ends.
      {"\xC3\xA1"
       "bc",
       "[a-c]bc", true},
      {"\xC3\x91", "[m-o]", true},
      {"\xC3\xBA", "[a-c]", false},
      {"B", "[a-c]", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(like_match(c.text, c.pattern), c.match) << c.text << " LIKE " << c.pattern;
  EXPECT_THROW(like_match("a", "[a"), jet::Error);
}

TEST(ValueOps, EqualityKeysAgreeWithComparison) {
  const jet::Value values[] = {
      L(5),
      D(5.0),
      M(50000),
      querytest::Byte(5),
      querytest::Int(5),
      D(5.5),
      M(55000),
      L(-1),
      B(true),
      B(false),
      L(0),
      D(-0.0),
      D(1e17),
      D(0.1),
      M(1000),
      T("abc"),
      T("ABC"),
      T("abc  "),
      T("ábc"),
      T("ÁBC"),
      T("a'bc"),
      T("abc-"),
      T(""),
      T(" "),
      T("straße"),
      T("STRASSE"),
      T("Ñ-01"),
      T("ñ-01"),
      jet::make_date(5),
  };
  for (const auto& a : values)
    for (const auto& b : values) {
      bool comparable = true, equal = false;
      try {
        equal = compare_values(a, b) == 0;
      } catch (const jet::Error&) {
        comparable = false;  // a text against a number
      }
      if (!comparable) continue;
      EXPECT_EQ(equality_key(a) == equality_key(b), equal) << text_of(a) << " / " << text_of(b);
    }
}

TEST(ValueOps, NumbersAndTextsDoNotCompare) {
  EXPECT_THROW(compare_values(L(1), T("1")), jet::Error);
  jet::Value n;
  EXPECT_TRUE(text_to_number(" 12 ", n));
  EXPECT_EQ(n.type, jet::ColumnType::Long);
  EXPECT_EQ(n.i, 12);
  EXPECT_TRUE(text_to_number("-1.5e2", n));
  EXPECT_EQ(n.d, -150);
  EXPECT_TRUE(text_to_number("99999999999999999", n));
  EXPECT_EQ(n.type, jet::ColumnType::Double);
  for (const char* bad : {"", " ", "12a", "0x10", "1,5", "inf", "nan", "--1"})
    EXPECT_FALSE(text_to_number(bad, n)) << bad;
}

TEST(ValueOps, TypedValuesFromText) {
  struct Case {
    const char* type;
    const char* text;
    bool ok;
    jet::ColumnType result = jet::ColumnType::Long;
  } cases[] = {
      {"long", "42", true, jet::ColumnType::Long},
      {"LONG", "-2147483648", true, jet::ColumnType::Long},
      {"long", "2147483648", false},
      {"long", "4.2", false},
      {"long", "12a", false},
      {"long", "", false},
      {"double", "4.25", true, jet::ColumnType::Double},
      {"double", "1e400", false},
      {"currency", "12.3456", true, jet::ColumnType::Currency},
      {"currency", "12.34567", false},
      {"text", "O'Brien \"x\"", true, jet::ColumnType::Text},
      {"text", "", true, jet::ColumnType::Text},
      {"date", "2024-02-29", true, jet::ColumnType::DateTime},
      {"date", "2024-02-30", false},
      {"bool", "true", true, jet::ColumnType::Boolean},
      {"bool", "yes", false},
      {"number", "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "=" + c.text);
    try {
      const jet::Value v = jet::parse_typed_value(c.type, c.text);
      EXPECT_TRUE(c.ok);
      EXPECT_EQ(v.type, c.result);
    } catch (const jet::Error& e) {
      EXPECT_FALSE(c.ok) << e.what();
      EXPECT_EQ(e.code(), jet::ErrorCode::InvalidArgument);
    }
  }
  EXPECT_EQ(jet::parse_typed_value("currency", "-0.5").i, -5000);
}

TEST(ValueOps, RowStoreKeepsEveryValue) {
  const std::vector<std::vector<jet::Value>> rows = {
      {L(-2147483647), D(-0.0), M(-1), T("AVERÍA"), jet::null_value(jet::ColumnType::Text), B(true)},
      {jet::Value{jet::ColumnType::Binary, false, 0, 0, std::string("\0\xFF\0", 3)}, jet::make_date(-1.25),
       jet::Value{jet::ColumnType::Numeric, false, 4, 0, std::string(17, '\x01')}, T("")},
      {},
      {jet::Value::make_null(jet::ColumnType::Double), L(0), querytest::Byte(255), D(1e300)},
  };
  RowStore store;
  for (const auto& r : rows) store.append(r);
  ASSERT_EQ(store.size(), rows.size());
  std::vector<jet::Value> got;
  for (size_t order : {0, 1}) {
    const RowStore s = order ? store.reordered({3, 2, 1, 0}) : store;
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& want = rows[order ? rows.size() - 1 - i : i];
      s.get(i, got);
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].type, want[k].type);
        EXPECT_EQ(got[k].null, want[k].null);
        if (want[k].null) continue;
        EXPECT_EQ(got[k].i, want[k].i);
        EXPECT_EQ(std::memcmp(&got[k].d, &want[k].d, sizeof(double)), 0);
        EXPECT_EQ(got[k].s, want[k].s);
      }
    }
  }
}

// The collation and the index keys the engine writes and looks up by must
// agree on which texts are equal, in both versions.
TEST(ValueOps, TextEqualityAgreesWithIndexKeys) {
  const std::vector<std::string> texts = {"REP",     "rep",       "Rep ",     "REV",  "",      " ",
                                          "AVERÍA",  "averia",    "avería",   "Ñ-01", "ñ-01",  "N-01",
                                          "O'BRIEN", "OBRIEN",    "o'brien",  "CALD", "cald2", "a b",
                                          "ab",      "ÉLECTRICO", "électrico"};
  for (auto version : {jet::Version::Jet3, jet::Version::Jet4}) {
    testsupport::TempDir dir;
    querytest::build_clients(dir.path() / "c.mdb", version, false);
    auto db = jet::Database::open(dir.path() / "c.mdb");
    const jet::TableDef& t = db->table("trabajos");
    const jet::Column& col = t.columns[*t.find_column("codtra")];
    size_t compared = 0;
    for (const auto& a : texts)
      for (const auto& b : texts) {
        std::vector<uint8_t> ka, kb;
        try {
          jet::append_column_key(ka, jet::pager_of(*db).header(), col, true, T(a));
          jet::append_column_key(kb, jet::pager_of(*db).header(), col, true, T(b));
        } catch (const jet::Error&) {
          continue;  // a character the key tables do not hold
        }
        EXPECT_EQ(ka == kb, jet::text_equal(a, b)) << a << " / " << b;
        ++compared;
      }
    EXPECT_GT(compared, texts.size() * texts.size() / 2);
  }
}

}  // namespace
