// The purge behind "Borrar": the order of its steps on recording controls;
// over the real engine on builder-made Jet 3 and Jet 4 databases (TrabaCLI3
// a saved query and a table, trabajos with and without indexes) the rows it
// deletes, its report, a second click, refused deletions in the middle of
// the walk; and on the shared client databases the expected purge and the
// expected file afterwards.
#include "jobs/purge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "jet/check/checker.h"
#include "tests/app/job_db.h"
#include "tests/app/real_window.h"
#include "tests/app/recording_controls.h"
#include "tools/dump/canonical_json.h"

namespace {

using apptest::JobRow;
using apptest::Log;

TEST(PurgeTexts, SelectionAndReport) {
  EXPECT_EQ(jobs::kPurgeSelection.size(), 59u);
  EXPECT_TRUE(jobs::kPurgeSelection.ends_with("'A' "));
  EXPECT_EQ(jobs::kDeletedSuffix.size(), 18u);
  EXPECT_EQ(jobs::deleted_report(12), "12 trabajos borrados");
  EXPECT_EQ(jobs::deleted_report(1), "1 trabajos borrados");
  EXPECT_EQ(jobs::deleted_report(0), "0 trabajos borrados");
}

// ---- The order of the steps, on recording controls ----

Log operator+(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Log kFlags1 = {"Data1.EOF", "Data1.BOF"};
const Log kFlags2 = {"Data2.EOF", "Data2.BOF"};
// The follow-up for a row that shows a client code, and for none.
Log on_row(const std::string& code, const std::string& job) {
  return kFlags1 + Log{"Text1(0)", "Text1(0)", "Text1(1)",
                       "Data2.RecordSource=" + std::string(jobs::kRowJobSelection) + " [L:" + code +
                           "] [T:" + job + "]",
                       "Data2.Refresh"};
}
const Log kOffRow =
    kFlags1 + Log{"Text1(0)", "Data2.RecordSource=" + std::string(jobs::kEmptyJobSelection), "Data2.Refresh"};
const Log kNoRows =
    kFlags1 + Log{"Data2.RecordSource=" + std::string(jobs::kEmptyJobSelection), "Data2.Refresh"};
const std::string kSetPurge = "Data1.RecordSource=" + std::string(jobs::kPurgeSelection);

TEST(PurgeSteps, WalkInOrder) {
  apptest::RecordingWindow w;
  w.client_jobs = {{"1", "A1"}, {"2", "B2"}};
  w.jobs = {{1, "A1"}, {1, "A1"}};  // the second row has no job
  jobs::Command1_Click(w.controls);
  const Log expected =
      Log{kSetPurge, "Data1.Refresh"} + on_row("1", "A1") + kFlags1 +  // selection, emptiness
      Log{"Data1.MoveFirst"} + on_row("1", "A1") + Log{"Data1.MoveLast"} + on_row("2", "B2") +  // count
      Log{"Data1.RecordCount", "Data1.MoveFirst"} + on_row("1", "A1") + Log{"Data1.EOF"} + kFlags2 +
      Log{"Data2.Delete", "Data1.EOF", "Data1.MoveNext"} + on_row("2", "B2") + Log{"Data1.EOF"} + kFlags2 +
      Log{"Data1.EOF", "Data1.MoveNext"} + kOffRow +  // no job: nothing deleted
      Log{"Data1.EOF", "Data2.Refresh", "Data1.Refresh"} + on_row("1", "A1") +
      Log{"MsgBox 1 trabajos borrados"};
  EXPECT_EQ(w.log, expected);
  EXPECT_TRUE(w.jobs[0].deleted);
  EXPECT_FALSE(w.jobs[1].deleted) << "one job a walked row";
}

TEST(PurgeSteps, EmptySelectionOnlyTellsSo) {
  apptest::RecordingWindow w;
  w.jobs = {{1, "A1"}};
  jobs::Command1_Click(w.controls);
  const Log expected =
      Log{kSetPurge, "Data1.Refresh"} + kNoRows + kFlags1 + Log{"MsgBox No hay trabajos para borrar"};
  EXPECT_EQ(w.log, expected);
}

// A refused deletion ends the click there: no refresh, no report.
TEST(PurgeSteps, RefusedDeletionEndsTheClick) {
  apptest::RecordingWindow w;
  w.client_jobs = {{"1", "A"}, {"2", "B"}, {"3", "C"}};
  w.jobs = {{1, "A"}, {2, "B"}, {3, "C"}};
  w.Data2.fail_at["Delete"] = 2;
  EXPECT_THROW(jobs::Command1_Click(w.controls), jet::Error);
  EXPECT_EQ(w.log.back(), "Data2.Delete");
  EXPECT_TRUE(w.jobs[0].deleted);
  EXPECT_FALSE(w.jobs[1].deleted || w.jobs[2].deleted);
  EXPECT_TRUE(w.messages.empty());
  EXPECT_EQ(w.Data1.position(), 2u) << "Data1 stays on the row the walk reached";
}

// ---- Over the real engine, on builder-made databases ----

struct PurgeCase {
  const char* name;
  std::vector<apptest::JobClient> clients;
  std::vector<JobRow> jobs;
  std::vector<apptest::ClientJobRow> extra_rows;  // TrabaCLI3 as a table only
};

struct Variant {
  jet::Version version;
  bool table;
  bool indexes;
  uint32_t encoding_key = 0;
  bool designer = false;  // TrabaCLI3 as the query designer writes it
};

std::string variant_name(const Variant& v) {
  return std::string(v.version == jet::Version::Jet3 ? "Jet3" : "Jet4") + (v.table ? "Table" : "Query") +
         (v.indexes ? "Indexed" : "NoIndexes") + (v.encoding_key ? "Encoded" : "") +
         (v.designer ? "Designer" : "");
}

std::vector<Variant> all_variants() {
  std::vector<Variant> out;
  for (jet::Version v : {jet::Version::Jet4, jet::Version::Jet3}) {
    for (bool table : {false, true})
      for (bool indexes : {true, false}) out.push_back({v, table, indexes});
    out.push_back({v, false, true, 0x2F6B19D4});  // an encoded file purges as its plain twin
    out.push_back({v, false, true, 0, true});     // the designer's TrabaCLI3 purges as the plain join
  }
  return out;
}

const std::optional<std::string> kNull;

std::vector<PurgeCase> purge_cases() {
  return {
      {"EmptySelection", {{1, "A"}, {2, "B"}}, {{1, "AV", 0}, {2, "AV", 5}, {2, "AV", std::nullopt}}, {}},
      {"OneRow", {{1, "B"}}, {{1, "AV", 0}, {1, "AV", 1}}, {}},
      // The job of client 2 has no code: its walked row finds no job.
      {"RowWithoutJob",
       {{1, "B"}, {2, "I"}, {3, "X"}},
       {{1, "AV", 0}, {2, kNull, 0}, {3, "Z", 0}},
       {{4, "B", "NOPE", 0}}},
      {"DuplicatePendingJobs", {{8, "B"}}, {{8, "CALD", 0}, {8, "CALD", 0}, {8, "CALD", 3}}, {}},
      {"NullAndEmptyStatus", {{1, kNull}, {2, ""}}, {{1, "REP", 0}, {2, "REV", 0}}, {}},
      {"NullPlaning", {{4, "B"}}, {{4, "PINT", std::nullopt}, {4, "PINT", 0}}, {}},
      {"LowercaseStatus", {{3, "a"}, {5, "A"}, {6, "b"}}, {{3, "MANT", 0}, {5, "M", 0}, {6, "M", 0}}, {}},
      {"JobCodesDifferingInCase", {{11, "B"}}, {{11, "rep", 0}, {11, "REP", 0}}, {}},
      // A NULL code and an empty one: the walked row of the NULL-code job
      // shows the empty text and so deletes the empty-code job.
      {"NullAndEmptyJobCodes", {{6, "X"}}, {{6, kNull, 0}, {6, "", 0}}, {}},
      {"CodesAndLimits",
       {{7, "N"}, {-5, "B"}, {2147483647, "B"}, {13, "B"}},
       {{7, "O'BRIEN", 0},
        {-5, "OBRA", 0},
        {2147483647, "FONT", 0},
        {13,
         "AVER\xc3\x8d"
         "A",
         0},
        {999999, "FONT", 0},
        {std::nullopt, "FONT", 0}},
       {}},
  };
}

apptest::JobDbShape shape_of(const PurgeCase& c, const Variant& v) {
  apptest::JobDbShape s;
  s.clients = c.clients;
  s.jobs = c.jobs;
  s.trabacli3_table = v.table;
  s.trabacli3_designer = v.designer;
  if (v.table) s.extra_rows = c.extra_rows;
  s.version = v.version;
  s.job_indexes = v.indexes;
  s.encoding_key = v.encoding_key;
  return s;
}

// What a click must report and leave: TrabaCLI3 as a table stays as it
// was, as a query it joins the jobs left.
struct Expected {
  std::string message;
  std::vector<JobRow> left;
};
Expected expect_click(const apptest::JobDbShape& s, const std::vector<JobRow>& jobs) {
  apptest::JobDbShape now = s;
  now.jobs = jobs;
  const auto rows = apptest::client_job_rows(s.trabacli3_table ? s : now);
  Expected e;
  const auto deleted = apptest::expected_deletions(rows, jobs, &e.left);
  e.message = apptest::walked_rows(rows).empty() ? "No hay trabajos para borrar"
                                                 : std::to_string(deleted.size()) + " trabajos borrados";
  return e;
}

void expect_file_checks(const std::filesystem::path& db) {
  const jet::check::Report r = jet::check::check_file(db);
  EXPECT_TRUE(r.ok()) << (r.problems.empty() ? "" : r.problems[0].message);
}

class RealPurge : public testing::TestWithParam<Variant> {};

TEST_P(RealPurge, DeletesTheExpectedJobsAndReportsThem) {
  for (const PurgeCase& c : purge_cases()) {
    SCOPED_TRACE(c.name);
    const apptest::JobDbShape s = shape_of(c, GetParam());
    apptest::RealWindow r;
    apptest::make_job_db(r.database, s);
    const std::vector<uint8_t> before = testsupport::read_file(r.database);
    r.start();
    ASSERT_TRUE(r.platform.messages.empty());

    const Expected first = expect_click(s, s.jobs);
    r.click();
    ASSERT_EQ(r.platform.messages.size(), 1u);
    EXPECT_EQ(r.platform.messages[0], first.message);
    EXPECT_EQ(apptest::sorted(apptest::job_rows_in(r.database)), apptest::sorted(first.left));
    if (first.message == "No hay trabajos para borrar") {
      EXPECT_TRUE(r.window->Data1.Recordset().Eof() && r.window->Data1.Recordset().Bof());
      EXPECT_EQ(r.window->Data1.RecordSource().text, jobs::kPurgeSelection);
    }

    const Expected second = expect_click(s, first.left);
    r.click();
    ASSERT_EQ(r.platform.messages.size(), 2u);
    EXPECT_EQ(r.platform.messages[1], second.message);
    EXPECT_EQ(apptest::sorted(apptest::job_rows_in(r.database)), apptest::sorted(second.left));
    r.window.reset();
    expect_file_checks(r.database);
    const std::vector<uint8_t> after = testsupport::read_file(r.database);
    EXPECT_EQ(testsupport::header_key(after), s.encoding_key);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2048, after.begin())) << "page 0 changed";
    if (first.left == s.jobs) {
      EXPECT_EQ(testsupport::read_file(r.database), before) << "nothing deleted, nothing written";
    }
  }
}

// Hand-picked expectations for a few cases, so that the model above is
// itself checked.
TEST_P(RealPurge, KnownReports) {
  const struct {
    const char* name;
    const char* query_report;
    const char* table_report;
  } known[] = {{"EmptySelection", "No hay trabajos para borrar", "No hay trabajos para borrar"},
               {"RowWithoutJob", "2 trabajos borrados", "2 trabajos borrados"},
               {"DuplicatePendingJobs", "2 trabajos borrados", "2 trabajos borrados"},
               {"NullAndEmptyStatus", "1 trabajos borrados", "1 trabajos borrados"},
               {"LowercaseStatus", "1 trabajos borrados", "1 trabajos borrados"},
               {"NullAndEmptyJobCodes", "1 trabajos borrados", "1 trabajos borrados"},
               {"CodesAndLimits", "4 trabajos borrados", "4 trabajos borrados"}};
  for (const PurgeCase& c : purge_cases()) {
    for (const auto& k : known) {
      if (std::string(k.name) != c.name) continue;
      SCOPED_TRACE(c.name);
      EXPECT_EQ(expect_click(shape_of(c, GetParam()), c.jobs).message,
                GetParam().table ? k.table_report : k.query_report);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RealPurge, testing::ValuesIn(all_variants()),
                         [](const testing::TestParamInfo<Variant>& i) { return variant_name(i.param); });

// ---- Deletions that the engine refuses in the middle of the walk ----

// Three clients of one pending job each, TrabaCLI3 a table in job order, so
// that the walk's second row is the second job.
apptest::JobDbShape three_jobs(jet::Version v) {
  apptest::JobDbShape s;
  s.version = v;
  s.trabacli3_table = true;
  s.clients = {{1, "B"}, {2, "B"}, {3, "B"}};
  s.jobs = {{1, "A1", 0}, {2, "B2", 0}, {3, "C3", 0}};
  return s;
}

// Runs `fault` once the follow-up has made its `n`th selection of the
// click: the click's refresh, MoveFirst, MoveLast and MoveFirst make four,
// the first MoveNext (the walk's second row) the fifth.
void fault_at_reposition(apptest::RealWindow& r, int n, std::function<void()> fault) {
  auto follow_up = r.handlers.Data1_Reposition;
  auto count = std::make_shared<int>(-1);  // start-up's own reposition comes first
  r.handlers.Data1_Reposition = [follow_up, count, n, fault](const jobs::Controls& c) {
    follow_up(c);
    if (++*count == n) fault();
  };
}
constexpr int kBeforeTheWalk = 4, kSecondRow = 5;

// ---- Another program changes the schema between two clicks ----

// Writes `bytes` over the file in place, as another program would: the
// program's open handle sees the new contents.
void rewrite_in_place(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

struct SchemaChange {
  const char* name;
  std::vector<std::string> tables_before, tables_after;
};

class SchemaChangedBetweenClicks : public testing::TestWithParam<jet::Version> {};

// The second click purges the file as it now is: a table added after the
// others, or trabajos deleted and made again (its definition elsewhere in
// the file, other jobs in it), with clientes and TrabaCLI3 made again too.
TEST_P(SchemaChangedBetweenClicks, SecondClickPurgesTheNewFile) {
  const SchemaChange changes[] = {
      {"TableAdded", {}, {"notas"}},
      {"TablesMadeAgain", {"historico", "notas"}, {}},
  };
  for (const SchemaChange& change : changes) {
    SCOPED_TRACE(change.name);
    apptest::JobDbShape first;
    first.version = GetParam();
    first.clients = {{1, "B"}, {2, "A"}};
    first.jobs = {{1, "AV", 0}, {2, "AV", 0}, {1, "X", 3}};
    apptest::RealWindow r;
    apptest::make_job_db(r.database, first);
    r.start();
    r.click();
    ASSERT_EQ(r.platform.messages.size(), 1u);
    EXPECT_EQ(r.platform.messages[0], "1 trabajos borrados");

    apptest::JobDbShape second = first;
    second.clients = {{1, "B"}, {2, "A"}, {3, "I"}};
    second.jobs = {{3, "REP", 0}, {3, "REV", 0}, {2, "AV", 0}, {1, "X", 3}, {3, "PINT", 1}};
    second.tables_before = change.tables_before;
    second.tables_after = change.tables_after;
    testsupport::TempDir other;
    apptest::make_job_db(other.path() / "new.mdb", second);
    rewrite_in_place(r.database, testsupport::read_file(other.path() / "new.mdb"));

    const Expected expected = expect_click(second, second.jobs);
    ASSERT_EQ(expected.message, "2 trabajos borrados");
    r.click();
    ASSERT_EQ(r.platform.messages.size(), 2u);
    EXPECT_EQ(r.platform.messages[1], expected.message);
    EXPECT_EQ(apptest::sorted(apptest::job_rows_in(r.database)), apptest::sorted(expected.left));
    r.window.reset();
    expect_file_checks(r.database);
  }
}

// The same change made during a click, after its selection was read and
// before its first deletion: the rows it read belong to a table that is no
// longer there, so nothing is deleted through them and the click says why;
// the next click purges the new file.
TEST_P(SchemaChangedBetweenClicks, ChangeDuringAClickIsRefusedThenPurged) {
  apptest::JobDbShape first;
  first.version = GetParam();
  first.clients = {{1, "B"}};
  first.jobs = {{1, "AV", 0}, {1, "X", 0}};
  apptest::JobDbShape second = first;
  second.jobs = {{1, "NUEVO", 0}, {1, "OTRO", 2}};
  second.tables_before = {"historico"};
  testsupport::TempDir other;
  apptest::make_job_db(other.path() / "new.mdb", second);
  const std::vector<uint8_t> replacement = testsupport::read_file(other.path() / "new.mdb");

  apptest::RealWindow r;
  apptest::make_job_db(r.database, first);
  fault_at_reposition(r, kBeforeTheWalk, [&] { rewrite_in_place(r.database, replacement); });
  r.start();
  r.click();
  ASSERT_EQ(r.platform.messages.size(), 1u);
  EXPECT_NE(r.platform.messages[0].find("otro usuario ha cambiado la tabla \xc2\xabtrabajos\xc2\xbb"),
            std::string::npos)
      << r.platform.messages[0];
  EXPECT_EQ(testsupport::read_file(r.database), replacement) << "nothing written";

  r.handlers = shell::product_job_handlers();
  r.click();
  ASSERT_EQ(r.platform.messages.size(), 2u);
  EXPECT_EQ(r.platform.messages[1], "1 trabajos borrados");
  EXPECT_EQ(apptest::job_rows_in(r.database), (std::vector<JobRow>{{1, "OTRO", 2}}));
  r.window.reset();
  expect_file_checks(r.database);
}

INSTANTIATE_TEST_SUITE_P(Files, SchemaChangedBetweenClicks,
                         testing::Values(jet::Version::Jet4, jet::Version::Jet3),
                         [](const testing::TestParamInfo<jet::Version>& i) {
                           return i.param == jet::Version::Jet3 ? "Jet3" : "Jet4";
                         });

class RefusedDeletion : public testing::TestWithParam<jet::Version> {};

// The click showed one message: the deletion refused, for `reason`.
void expect_refusal_message(apptest::RealWindow& r, const std::string& reason) {
  ASSERT_EQ(r.platform.messages.size(), 1u);
  const std::string& m = r.platform.messages[0];
  EXPECT_TRUE(m.starts_with("No se pudo borrar el registro actual de la tabla \xc2\xabtrabajos\xc2\xbb."))
      << m;
  EXPECT_NE(m.find(reason), std::string::npos) << m;
}

void expect_stopped_at_first_row(apptest::RealWindow& r, const std::string& reason) {
  expect_refusal_message(r, reason);
  // Nothing was deleted, and Data1 stands on the row the walk reached.
  EXPECT_EQ(apptest::job_rows_in(r.database).size(), 3u);
  EXPECT_EQ(r.window->Text1(0).Text(), "1");
  EXPECT_EQ(r.window->Data1.RecordSource().text, jobs::kPurgeSelection);
}

// Write access is taken by the click's first deletion and held from row to
// row: another program that takes the file before it keeps the click from
// deleting anything.
TEST_P(RefusedDeletion, InUseByAnotherProgram) {
  apptest::RealWindow r;
  apptest::make_job_db(r.database, three_jobs(GetParam()));
  int other = -1;
  fault_at_reposition(r, kBeforeTheWalk, [&] {
    other = ::open(r.database.c_str(), O_RDWR);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  });
  r.start();
  r.click();
  expect_stopped_at_first_row(r, "en uso por otro usuario");
  ::close(other);
  // The program goes on: the next click deletes them all.
  r.click();
  ASSERT_EQ(r.platform.messages.size(), 2u);
  EXPECT_EQ(r.platform.messages[1], "3 trabajos borrados");
  EXPECT_TRUE(apptest::job_rows_in(r.database).empty());
  r.window.reset();
  expect_file_checks(r.database);
}

TEST_P(RefusedDeletion, FileMadeReadOnly) {
  apptest::RealWindow r;
  apptest::make_job_db(r.database, three_jobs(GetParam()));
  namespace fs = std::filesystem;
  fault_at_reposition(r, kBeforeTheWalk, [&] {
    fs::permissions(r.database, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  });
  r.start();
  r.click();
  expect_stopped_at_first_row(r, "solo lectura");
  fs::permissions(r.database, fs::perms::owner_write, fs::perm_options::add);
  r.click();
  ASSERT_EQ(r.platform.messages.size(), 2u);
  EXPECT_EQ(r.platform.messages[1], "3 trabajos borrados");
  r.window.reset();
  expect_file_checks(r.database);
}

std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A database that the program can only read, because of the file or of its
// folder: the engine opens it for reading, so the window opens; each click
// then says that the database is read-only and deletes nothing, and the file
// stays as it was, byte for byte.
TEST_P(RefusedDeletion, ReadOnlyFromTheStart) {
  namespace fs = std::filesystem;
  constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "read-only folder" : "read-only file");
    apptest::RealWindow r;
    apptest::make_job_db(r.database, three_jobs(GetParam()));
    // Off Windows the database's folder is the temporary folder itself.
    const fs::path target = folder ? r.tmp.path() : r.database;
    fs::permissions(target, kWrite, fs::perm_options::remove);
    const std::string before = file_bytes(r.database);
    r.start();
    EXPECT_TRUE(r.platform.messages.empty()) << "start-up failed";
    r.click();
    r.click();
    ASSERT_EQ(r.platform.messages.size(), 2u);
    for (const std::string& m : r.platform.messages) {
      EXPECT_TRUE(m.starts_with("No se pudo borrar el registro actual de la tabla \xc2\xabtrabajos\xc2\xbb."))
          << m;
      EXPECT_NE(m.find(folder ? "la carpeta de la base de datos es de solo lectura" : "es de solo lectura"),
                std::string::npos)
          << m;
    }
    r.window.reset();
    EXPECT_EQ(file_bytes(r.database), before);
    fs::permissions(target, kWrite, fs::perm_options::add);
  }
}

// True when another program could take write access to the file now.
bool others_may_write(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR);
  if (fd < 0) return false;
  const bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return got;
}

// While the walk runs nobody else may write the file; as soon as the click
// shows its report, and after it, everybody may.
TEST_P(RefusedDeletion, WriteAccessHeldOnlyWhileTheClickRuns) {
  apptest::RealWindow r;
  apptest::make_job_db(r.database, three_jobs(GetParam()));
  std::optional<bool> during_walk, during_report;
  fault_at_reposition(r, kSecondRow, [&] { during_walk = others_may_write(r.database); });
  r.platform.while_message_shown = [&] { during_report = others_may_write(r.database); };
  r.start();
  r.click();
  ASSERT_EQ(r.platform.messages, std::vector<std::string>{"3 trabajos borrados"});
  EXPECT_EQ(during_walk, std::optional<bool>(false));
  EXPECT_EQ(during_report, std::optional<bool>(true));
  EXPECT_TRUE(others_may_write(r.database));
  r.window.reset();
  expect_file_checks(r.database);
}

void expect_stopped_at_second_row(apptest::RealWindow& r, const std::string& reason) {
  expect_refusal_message(r, reason);
  // The first deletion stays, nothing after it happened, and Data1 stands on
  // the row the walk reached.
  EXPECT_EQ(apptest::sorted(apptest::job_rows_in(r.database)), apptest::sorted({{2, "B2", 0}, {3, "C3", 0}}));
  EXPECT_EQ(r.window->Text1(0).Text(), "2");
  EXPECT_EQ(r.window->Data1.RecordSource().text, jobs::kPurgeSelection);
}

// An invoice refers to the second job through an enforced relationship.
TEST_P(RefusedDeletion, EnforcedRelationship) {
  apptest::RealWindow r;
  apptest::JobDbShape s = three_jobs(GetParam());
  s.invoiced = {2};
  apptest::make_job_db(r.database, s);
  r.start();
  r.click();
  expect_stopped_at_second_row(r, "facturas");
  // Every later click stops at the same job.
  r.click();
  ASSERT_EQ(r.platform.messages.size(), 2u);
  EXPECT_EQ(r.platform.messages[1], r.platform.messages[0]);
  r.window.reset();
  expect_file_checks(r.database);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedDeletion, testing::Values(jet::Version::Jet4, jet::Version::Jet3),
                         [](const testing::TestParamInfo<jet::Version>& i) {
                           return std::string(i.param == jet::Version::Jet3 ? "Jet3" : "Jet4");
                         });

// ---- The shared client databases ----

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

int64_t json_number(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  const size_t at = json.find(k);
  if (at == std::string::npos) return -1;
  return std::stoll(json.substr(json.find_first_not_of(' ', at + k.size())));
}

// A canonical dump as the comparison needs it: each table's column line and
// its rows as a multiset, and each query's text up to case, blanks,
// brackets and the final ';'.
struct Dump {
  std::string format;
  std::map<std::string, std::pair<std::string, std::multiset<std::string>>> tables;
  std::map<std::string, std::string> queries;
};

Dump read_dump(const std::string& text) {
  Dump d;
  std::istringstream in(text);
  std::string line, table;
  bool in_rows = false, in_queries = false;
  while (std::getline(in, line)) {
    if (d.format.empty() && line.starts_with("{\"format\":\"")) {
      d.format = line.substr(11, line.find('"', 11) - 11);
      continue;
    }
    if (in_rows) {
      if (line.starts_with("]}")) {
        in_rows = false;
        continue;
      }
      if (!line.empty() && line.back() == ',') line.pop_back();
      d.tables[table].second.insert(line);
    } else if (line.starts_with("},\"queries\":{") || line == "\"queries\":{") {
      in_queries = true;
    } else if (in_queries && line.starts_with("\"")) {
      const size_t colon = line.find("\":\"");
      std::string sql;
      for (char ch : line.substr(colon + 3))
        if (ch != '[' && ch != ']' && ch != ' ' && ch != ';' && ch != '"' && ch != ',')
          sql += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      while (sql.find("\\n") != std::string::npos) sql.erase(sql.find("\\n"), 2);
      d.queries[line.substr(1, colon - 1)] = sql;
    } else if (line.starts_with("\"") && line.find("\":{\"columns\":") != std::string::npos) {
      table = line.substr(1, line.find('"', 1) - 1);
      d.tables[table].first = line.substr(line.find(':'));
      in_rows = true;
    }
  }
  return d;
}

std::vector<std::filesystem::path> client_fixtures() {
  std::vector<std::filesystem::path> out;
  for (const auto& p : testsupport::fixture_databases())
    if (p.parent_path().filename() == "clientes") out.push_back(p);
  return out;
}

// The purge through the program, on a copy of each client database: the
// report gives the `deleted` count of NAME.purge.json, the file afterwards
// dumps to NAME.after.json and passes the structural check.
TEST(SharedDatabases, PurgeGivesTheExpectedFile) {
  REQUIRE_FIXTURES();
  const auto dbs = client_fixtures();
  ASSERT_FALSE(dbs.empty());
  for (const auto& path : dbs) {
    SCOPED_TRACE(path.filename().string());
    std::string base = path.string();
    base.resize(base.size() - 4);
    const std::string purge = slurp(base + ".purge.json");
    const int64_t deleted = json_number(purge, "deleted");
    ASSERT_GE(deleted, 0);
    apptest::RealWindow r;
    testsupport::copy_writable(path, r.database);
    r.start();
    r.click();
    ASSERT_EQ(r.platform.messages.size(), 1u);
    EXPECT_EQ(r.platform.messages[0], std::to_string(deleted) + " trabajos borrados");
    r.click();
    ASSERT_EQ(r.platform.messages.size(), 2u);
    r.window.reset();

    std::ostringstream out;
    jetdump::dump(*jet::Database::open(r.database), out);
    const Dump got = read_dump(out.str()), want = read_dump(slurp(base + ".after.json"));
    EXPECT_TRUE(got.format == want.format || got.format == "JET4") << got.format << " " << want.format;
    ASSERT_FALSE(want.tables.empty());
    EXPECT_EQ(got.tables.size(), want.tables.size());
    for (const auto& [name, t] : want.tables) {
      SCOPED_TRACE(name);
      auto it = got.tables.find(name);
      ASSERT_NE(it, got.tables.end());
      EXPECT_EQ(it->second.first, t.first);
      EXPECT_EQ(it->second.second.size(), t.second.size());
      EXPECT_TRUE(it->second.second == t.second);
    }
    EXPECT_EQ(got.queries, want.queries);
    expect_file_checks(r.database);

    // The second click walks what the purge selection still yields: the
    // pending jobs of inactive clients that had no job to delete (a NULL job
    // code), or, when TrabaCLI3 is a table, every row walked before. None of
    // them has a job left to delete.
    const int64_t walked = json_number(purge, "walked");
    const bool table = purge.find("\"TrabaCLI3\": \"table\"") != std::string::npos;
    const bool rows_left = table || walked != deleted;
    EXPECT_EQ(r.platform.messages[1], rows_left ? "0 trabajos borrados" : "No hay trabajos para borrar");
  }
}

}  // namespace
