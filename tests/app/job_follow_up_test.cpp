// The job view follow-up: which flags and boxes it reads, in which order,
// and what Data2 then selects: on recording controls, and over the real
// engine on builder-made Jet 3 and Jet 4 databases.
#include "jobs/job_follow_up.h"

#include <gtest/gtest.h>

#include "jobs/client_code.h"
#include "jobs/jet_engine.h"
#include "shell/main_window.h"
#include "tests/app/fakes.h"
#include "tests/app/job_db.h"
#include "tests/app/real_window.h"
#include "tests/app/recording_controls.h"
#include "tests/support/fixtures.h"

namespace {

using apptest::Log;

// The length, the ending and the client code condition together pin the fixed text, so an edit
// that adds or drops a single character shows up here.
TEST(JobSelections, Texts) {
  EXPECT_EQ(jobs::kEmptyJobSelection.size(), 93u);
  EXPECT_TRUE(jobs::kEmptyJobSelection.ends_with("'dsdfd' "));
  EXPECT_NE(jobs::kEmptyJobSelection.find("codcli = 99999999999999999 and"), std::string_view::npos);
  // The row job selection carries no value of its own: two markers, no quote.
  EXPECT_EQ(std::count(jobs::kRowJobSelection.begin(), jobs::kRowJobSelection.end(), '?'), 2);
  EXPECT_EQ(jobs::kRowJobSelection.find('\''), std::string_view::npos);
}

// The job code holds a quote and a comment mark that would change the statement if they were
// pasted into it. The text must stay equal to the constant, and the code must arrive unchanged as
// the second parameter. The order matters too: the client code fills the first marker, the job
// code the second.
TEST(JobSelections, JobCodesAreValuesNeverText) {
  const jobs::Selection s = jobs::row_job_selection("12", "O'BRIEN' or 1=1 --");
  EXPECT_EQ(s.text, jobs::kRowJobSelection);
  ASSERT_EQ(s.parameters.size(), 2u);
  EXPECT_EQ(s.parameters[0].value.type, jet::ColumnType::Long);
  EXPECT_EQ(s.parameters[0].value.i, 12);
  EXPECT_EQ(s.parameters[1].value.type, jet::ColumnType::Text);
  EXPECT_EQ(s.parameters[1].value.s, "O'BRIEN' or 1=1 --");
}

// A whole number that fits 32 bits becomes a Long, and anything else a Double: 2147483647 is the
// last Long above zero and 2147483648 is already a Double. The comma is the decimal sign, so
// "12,5" gives 12.5. Spaces around the number and one leading sign are accepted.
TEST(ClientCode, TextsThatAreNumbers) {
  const struct {
    const char* text;
    jet::ColumnType type;
    double value;
  } cases[] = {
      {"12", jet::ColumnType::Long, 12},
      {"-5", jet::ColumnType::Long, -5},
      {"+3", jet::ColumnType::Long, 3},
      {"  7 ", jet::ColumnType::Long, 7},
      {"0", jet::ColumnType::Long, 0},
      {"-0", jet::ColumnType::Long, 0},
      {"007", jet::ColumnType::Long, 7},
      {"2147483647", jet::ColumnType::Long, 2147483647.0},
      {"-2147483648", jet::ColumnType::Long, -2147483648.0},
      {"2147483648", jet::ColumnType::Double, 2147483648.0},
      {"99999999999999999", jet::ColumnType::Double, 1e17},
      {"12,5", jet::ColumnType::Double, 12.5},
      {"-0,25", jet::ColumnType::Double, -0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const jet::Value v = jobs::client_code_value(c.text);
    EXPECT_FALSE(v.null);
    EXPECT_EQ(v.type, c.type);
    // The value sits in a different member for each type. Converting a 32-bit Long to double is
    // exact, so comparing for equality is sound. The 17 nines are expected as 1e17 because that is
    // the nearest double.
    EXPECT_EQ(c.type == jet::ColumnType::Long ? static_cast<double>(v.i) : v.d, c.value);
  }
}

// A point is refused even where it could group thousands, as in "1.000", and a comma needs digits
// on both sides. Spaces around a number are allowed but a tab is not, and a text of spaces alone
// is no number.
TEST(ClientCode, TextsThatAreNotNumbersFailNamingTheText) {
  for (const char* text : {" ", "   ", "abc", "1a", "-", "+", "1.5", "1.000", "1,", ",5", "1 2", "1,2,3",
                           "--1", "0x10", "1e3", "\t1", "\xc3\x91"}) {
    SCOPED_TRACE(text);
    try {
      jobs::client_code_value(text);
      ADD_FAILURE() << "taken as a number";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), jet::ErrorCode::InvalidArgument);
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos);
    }
  }
}

// ---- The outcomes, step by step, on recording controls ----

using Row = apptest::RecordingWindow::ShownRow;

// The log line expected when Data2 receives the empty selection. It ends with the text, since this
// selection has no parameters to list.
std::string empty_selection() {
  return "Data2.RecordSource=" + std::string(jobs::kEmptyJobSelection);
}
// The caller writes the type mark of the client code, as in "L:12", while the mark of the job code
// is added here. Code "L:12" and job "AV-1" give a line that ends in " [L:12] [T:AV-1]".
std::string row_selection(const std::string& code, const std::string& job) {
  return "Data2.RecordSource=" + std::string(jobs::kRowJobSelection) + " [" + code + "] [T:" + job + "]";
}

struct Outcome {
  const char* name;
  std::vector<Row> rows;
  int moves_next;  // after the refresh, how often Data1 is moved on
  Log expected;
};

class FollowUpOutcomes : public testing::TestWithParam<Outcome> {};

// Refreshing or moving Data1 already runs the handler, so the log is cleared once the row is in
// place. The direct call then leaves the entries of exactly one run to compare.
TEST_P(FollowUpOutcomes, ReadsAndSelectsInOrder) {
  const Outcome& o = GetParam();
  apptest::RecordingWindow w;
  w.client_jobs = o.rows;
  w.Data1.Refresh();
  for (int i = 0; i < o.moves_next; ++i) w.Data1.Recordset().MoveNext();
  w.log.clear();
  jobs::Data1_Reposition(w.controls);
  EXPECT_EQ(w.log, o.expected);
}

// Both flags are expected in every outcome, even when the first is already true. Only both
// together mean that there are no rows: past the last of some rows EOF is true and BOF is not, and
// the boxes are still read.
const Log kBothFlags = {"Data1.EOF", "Data1.BOF"};
// Takes the first log by value, so kBothFlags stays as it is while each expected log is built from
// it.
Log operator+(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The number of reads of Text1(0) tells the branches apart. An empty client code is read once, to
// find it empty, and the job code is then left alone. Any other code is read a second time for its
// value, followed by Text1(1). An empty job code is no special case: it goes in as an empty text
// parameter.
INSTANTIATE_TEST_SUITE_P(
    Table, FollowUpOutcomes,
    testing::Values(Outcome{"NoRows", {}, 0, kBothFlags + Log{empty_selection(), "Data2.Refresh"}},
                    Outcome{"EmptyClientCode",
                            {{"", "AV"}},
                            0,
                            kBothFlags + Log{"Text1(0)", empty_selection(), "Data2.Refresh"}},
                    Outcome{"ClientCode",
                            {{"12", "AV-1"}},
                            0,
                            kBothFlags + Log{"Text1(0)", "Text1(0)", "Text1(1)",
                                             row_selection("L:12", "AV-1"), "Data2.Refresh"}},
                    Outcome{"EmptyJobCode",
                            {{"7", ""}},
                            0,
                            kBothFlags + Log{"Text1(0)", "Text1(0)", "Text1(1)", row_selection("L:7", ""),
                                             "Data2.Refresh"}},
                    Outcome{"QuoteInJobCode",
                            {{"7", "O'BRIEN"}},
                            0,
                            kBothFlags + Log{"Text1(0)", "Text1(0)", "Text1(1)",
                                             row_selection("L:7", "O'BRIEN"), "Data2.Refresh"}},
                    Outcome{"SecondRow",
                            {{"1", "A"}, {"2", "B"}},
                            1,
                            kBothFlags + Log{"Text1(0)", "Text1(0)", "Text1(1)", row_selection("L:2", "B"),
                                             "Data2.Refresh"}},
                    // Past the last row but not empty: the boxes are read, and the
                    // product's view shows the empty text there.
                    Outcome{"PastTheLastRow",
                            {{"1", "A"}},
                            1,
                            kBothFlags + Log{"Text1(0)", empty_selection(), "Data2.Refresh"}}),
    [](const testing::TestParamInfo<Outcome>& i) { return std::string(i.param.name); });

// Moving to a row with equal codes must not be treated as no change: the whole sequence runs again
// and Data2 is refreshed. The single MoveNext entry also shows that the move itself sets off the
// handler.
TEST(FollowUp, TwoRowsWithTheSameCodesSelectAgain) {
  apptest::RecordingWindow w;
  w.client_jobs = {{"3", "X"}, {"3", "X"}};
  w.Data1.Refresh();
  w.log.clear();
  w.Data1.Recordset().MoveNext();
  const Log once =
      kBothFlags + Log{"Text1(0)", "Text1(0)", "Text1(1)", row_selection("L:3", "X"), "Data2.Refresh"};
  EXPECT_EQ(w.log, Log{"Data1.MoveNext"} + once);
}

// A client code that is not a number ends the handler after the three
// reads: Data2 keeps its selection and is not refreshed.
TEST(FollowUp, ClientCodeThatIsNoNumberFailsBeforeData2IsTouched) {
  // A single space is not the empty text, so it passes the check for an empty code and fails only
  // when it is converted, just as "abc" does.
  for (const char* code : {" ", "abc"}) {
    apptest::RecordingWindow w;
    w.client_jobs = {{code, "AV"}};
    w.Data2.SetRecordSource(std::string("before"));
    w.log.clear();
    // The handler runs inside the refresh of Data1, so its error comes out of that call.
    EXPECT_THROW(w.Data1.Refresh(), jet::Error) << code;
    const Log expected = Log{"Data1.Refresh"} + kBothFlags + Log{"Text1(0)", "Text1(0)", "Text1(1)"};
    EXPECT_EQ(w.log, expected) << code;
    EXPECT_EQ(w.Data2.RecordSource().text, "before");
  }
}

// The record source is set before the refresh, and a refresh that fails does not put the old one
// back. Data2 is then left with a selection whose rows were never loaded.
TEST(FollowUp, FailedRefreshLeavesTheNewRecordSource) {
  apptest::RecordingWindow w;
  w.client_jobs = {{"5", "Z"}};
  w.Data2.fail_at["Refresh"] = 1;
  EXPECT_THROW(w.Data1.Refresh(), jet::Error);
  EXPECT_EQ(w.log.back(), "Data2.Refresh");
  EXPECT_EQ(w.Data2.RecordSource().text, jobs::kRowJobSelection);
}

// ---- Over the real engine ----

// Jobs with the same client code and job code as Jet compares them.
std::vector<apptest::JobRow> pending_jobs_of(const apptest::JobDbShape& s, int32_t code,
                                             const std::string& job) {
  // Works out the expected rows from the plain data, without the engine. An empty optional never
  // equals a number, so a NULL planing or client code drops out by itself. The job code needs its
  // own check before it is read, which also keeps a NULL one from matching an empty text.
  std::vector<apptest::JobRow> out;
  for (const apptest::JobRow& j : s.jobs)
    if (j.planing == 0 && j.codcli == code && j.codtra && apptest::same_text_ignoring_case(*j.codtra, job))
      out.push_back(j);
  return out;
}

// Each file version runs with and without the indexes on trabajos, and the expected rows are the
// same, so a lookup through an index must agree with a plain scan.
struct Variant {
  jet::Version version;
  bool indexes;
};
class RealFollowUp : public testing::TestWithParam<Variant> {};

TEST_P(RealFollowUp, Data2HoldsThePendingJobsOfEachRow) {
  apptest::JobDbShape s;
  s.version = GetParam().version;
  s.job_indexes = GetParam().indexes;
  // The shape has no clients, so the join part of client_job_rows is empty and the table holds
  // extra_rows alone.
  s.trabacli3_table = true;
  // For client 7 and job "AV" three of these match: the two "AV" rows with planing 0 and the "av"
  // one. The others differ by client, by a longer or missing code, or by a planing of 3 or NULL.
  s.jobs = {{7, "AV", 0},      {8, "AV", 0},           {7, "AV", 3},         {7, "av", 0},
            {7, "AVX", 0},     {7, "AV", 0},           {7, std::nullopt, 0}, {7, "", 0},
            {7, "O'BRIEN", 0}, {-5, "\xc3\x91-01", 0}, {2147483647, "X", 0}, {7, "AV", std::nullopt}};
  // TrabaCLI3 as a table of just these rows, in this order.
  s.extra_rows = {{7, "B", "AV", 0},         {std::nullopt, "B", "AV", 0},
                  {7, "B", "", 0},           {7, "B", std::nullopt, 0},
                  {7, "B", "O'BRIEN", 0},    {-5, "B", "\xc3\x91-01", 0},
                  {2147483647, "B", "X", 0}, {99, "B", "AV", 0}};
  apptest::RealWindow r;
  apptest::make_job_db(r.database, s);
  r.start();
  for (size_t i = 0; i < s.extra_rows.size(); ++i) {
    const apptest::ClientJobRow& row = s.extra_rows[i];
    SCOPED_TRACE("row " + std::to_string(i + 1));
    // The start already leaves Data1 on the first row with its follow-up done, so only later rows
    // need a move.
    if (i > 0) r.window->Data1.Recordset().MoveNext();
    // A NULL client code shows as empty text and selects nothing. A NULL job code is looked up as
    // the empty text, so the fourth row finds the job whose code is "" and not the one whose code
    // is NULL.
    const std::vector<apptest::JobRow> want = row.clicod
                                                  ? pending_jobs_of(s, *row.clicod, row.codtra.value_or(""))
                                                  : std::vector<apptest::JobRow>{};
    // Both sides are sorted because the order of Data2's rows is not under test. Duplicates stay,
    // so each of the equal "AV" jobs must appear.
    EXPECT_EQ(apptest::sorted(r.data2_rows()), apptest::sorted(want));
    EXPECT_EQ(r.window->Data2.RecordSource().text,
              row.clicod ? jobs::kRowJobSelection : jobs::kEmptyJobSelection);
  }
  // Past the last row: the boxes show the empty text, so nothing.
  r.window->Data1.Recordset().MoveNext();
  // Only EOF is checked for Data1, as its table has rows. For Data2 both flags must be true, which
  // means that it holds no row at all.
  EXPECT_TRUE(r.window->Data1.Recordset().Eof());
  EXPECT_EQ(r.window->Data2.RecordSource().text, jobs::kEmptyJobSelection);
  EXPECT_TRUE(r.window->Data2.Recordset().Eof() && r.window->Data2.Recordset().Bof());
  EXPECT_TRUE(r.platform.messages.empty());
}

// Here TrabaCLI3 is the saved join instead of a table, so the case of no rows is reached through a
// real query.
TEST_P(RealFollowUp, NoRowsGiveTheEmptyJobSelection) {
  apptest::JobDbShape s;
  s.version = GetParam().version;
  s.job_indexes = GetParam().indexes;
  s.clients = {{1, "B"}};
  s.jobs = {{2, "AV", 0}};  // of no client: the join is empty
  apptest::RealWindow r;
  apptest::make_job_db(r.database, s);
  r.start();
  EXPECT_TRUE(r.window->Data1.Recordset().Eof() && r.window->Data1.Recordset().Bof());
  EXPECT_EQ(r.window->Data2.RecordSource().text, jobs::kEmptyJobSelection);
  EXPECT_TRUE(r.window->Data2.Recordset().Eof() && r.window->Data2.Recordset().Bof());
}

INSTANTIATE_TEST_SUITE_P(Files, RealFollowUp,
                         testing::Values(Variant{jet::Version::Jet4, true},
                                         Variant{jet::Version::Jet4, false},
                                         Variant{jet::Version::Jet3, true},
                                         Variant{jet::Version::Jet3, false}),
                         [](const testing::TestParamInfo<Variant>& i) {
                           return std::string(i.param.version == jet::Version::Jet3 ? "Jet3" : "Jet4") +
                                  (i.param.indexes ? "Indexed" : "WithoutIndexes");
                         });

// A TrabaCLI3 whose client code is a text: a row whose code is no number
// makes the follow-up fail inside the purge's refresh of Data1. The error
// is reported as one that no handler traps, nothing is deleted, and the
// program goes on.
TEST(RealFollowUp, ClientCodeThatIsNoNumberEndsTheClick) {
  // make_job_db always gives CLICOD a number type, so this file is built by hand. The block ends
  // the builder's life before the file is read and opened.
  apptest::RealWindow r;
  {
    using jet::ColumnType;
    jet::Builder b(r.database, jet::BuildOptions{jet::Version::Jet4, 45000});
    const auto t = b.add_table(
        {"trabajos",
         {{"codcli", ColumnType::Long}, {"codtra", ColumnType::Text, 10}, {"planing", ColumnType::Long}},
         {}});
    const auto q = b.add_table({"TrabaCLI3",
                                {{"CLICOD", ColumnType::Text, 10},
                                 {"clies", ColumnType::Text, 1},
                                 {"codtra", ColumnType::Text, 10},
                                 {"planing", ColumnType::Long}},
                                {}});
    const jet::Value job[] = {jet::make_long(12), jet::make_text("AV"), jet::make_long(0)};
    b.add_row(t, job);
    // This row has planing 1, so it is shown at the start but is not among those the purge walks.
    // The start therefore succeeds with client 12, and the click meets the bad row first.
    const jet::Value first[] = {jet::make_text("12"), jet::make_text("B"), jet::make_text("AV"),
                                jet::make_long(1)};
    const jet::Value bad[] = {jet::make_text("abc"), jet::make_text("B"), jet::make_text("AV"),
                              jet::make_long(0)};
    b.add_row(q, first);
    b.add_row(q, bad);
    b.finish();
  }
  const std::vector<uint8_t> before = testsupport::read_file(r.database);
  r.start();
  r.window->dispatch(&shell::Marlovent::Command1_Click);
  ASSERT_EQ(r.platform.messages.size(), 1u);
  EXPECT_TRUE(
      r.platform.messages[0].starts_with("No se pudo completar la operaci\xc3\xb3n con la base de datos."))
      << r.platform.messages[0];
  // The literal is split because a hex escape takes in every hex digit after it: joined, the
  // letters "abc" would become part of the escape.
  EXPECT_NE(r.platform.messages[0].find("\xc2\xab"
                                        "abc\xc2\xbb"),
            std::string::npos)
      << r.platform.messages[0];
  // Data2 kept the selection of the row before.
  EXPECT_EQ(r.window->Data2.RecordSource().parameters.at(0).value.i, 12);
  r.window->dispatch(&shell::Marlovent::Command1_Click);
  EXPECT_EQ(r.platform.messages.size(), 2u) << "the program goes on";
  // The window goes before the file is read, so the comparison also covers anything written while
  // it closes.
  r.window.reset();
  EXPECT_EQ(testsupport::read_file(r.database), before);
}

}  // namespace
