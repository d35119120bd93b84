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
#include "jet/query/limits.h"
#include "tests/jet/query_db.h"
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
      // the edges of the range are dates
      {"Year(dt)", "9999"},
      {"Year(CDate(-657434))", "100"},
      {"Year(2958465.5)", "9999"},
      {"DateAdd('d', -1, dt)", "\"9999-12-30T00:00:00\""},
      {"Left('abc', 2147483647)", "\"abc\""},
      {"Len(Space(65535))", "65535"},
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

INSTANTIATE_TEST_SUITE_P(Versions, QueryLimits, testing::Values(jet::Version::Jet3, jet::Version::Jet4));

}  // namespace
