// Start-up: the order of its steps, the database path rule, and the one
// failure path that every cause takes.
#include "shell/startup.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "jobs/schema.h"
#include "shell/main_window.h"

namespace {

using apptest::FakeEngine;
using apptest::Log;
using apptest::ProgramEnded;
using apptest::RecordingPlatform;

constexpr const char* kFolder = "C:\\Programas\\Marlovent";
// Spelled out rather than built with shell::database_path, so an error in that function cannot
// hide in both the expected and the actual value. It has to agree with the folder the platform
// fake gives by default.
constexpr const char* kPath = "C:\\Programas\\Marlovent\\clientes.mdb";

// One start-up over fakes. The platform and the engine write to the same log, so a test can
// compare the order of steps across both. Member order matters: log comes before the fakes built
// on it, and window comes last so that it is destroyed before the objects it was made from.
struct Program {
  Log log;
  RecordingPlatform platform{log};
  FakeEngine engine{log};
  shell::JobHandlers handlers;
  std::unique_ptr<shell::Marlovent> window;

  Program() {
    // The default state is a start-up that succeeds: the file exists, trabajos has columns but no
    // rows, and TrabaCLI3 has one row. Each test breaks or changes just the part it is about,
    // before calling load().
    engine.files.insert(kPath);
    engine.sources["trabajos"] = {{"codcli", "codtra", "planing"}, {}};
    engine.sources["TrabaCLI3"] = {
        {"CLICOD", "codtra", "planing", "clies"},
        {{apptest::number(7), apptest::text("AV-1"), apptest::number(0), apptest::text("B")}}};
  }
  shell::Marlovent& make() {
    window = std::make_unique<shell::Marlovent>(platform, engine, handlers);
    return *window;
  }
  // Runs Form_Load; true when it returned (the window would be shown).
  bool load() {
    // A window already built by make() is kept, so a test can look at it before loading and then
    // load that same object.
    shell::Marlovent& w = window ? *window : make();
    try {
      w.Form_Load();
      return true;
    } catch (const ProgramEnded&) {
      // Only ProgramEnded counts as the program ending. Another exception leaves load() and fails
      // the test, so an error that escapes Form_Load is not mistaken for an orderly end.
      return false;
    }
  }
};

TEST(Startup, PointsBothViewsBeforeRefreshingData2ThenData1WithRepositionInside) {
  Program p;
  std::vector<std::string> names_at_first_run;
  // Only the first run is captured. If Data1 were pointed after Data2's refresh, its name here
  // would still be the design path and the comparison with kPath would fail.
  p.engine.on_run = [&](std::string_view) {
    if (names_at_first_run.empty())
      names_at_first_run = {p.window->Data1.DatabaseName(), p.window->Data2.DatabaseName()};
  };
  p.handlers.Data1_Reposition = [&](const jobs::Controls& c) {
    // Nested in the refresh of Data1: its record set is open on the first
    // row and the bound boxes already show that row.
    p.log.push_back("Reposition " + c.Text1(0).Text() + " " + c.Text1(1).Text() + " " + c.Text1(2).Text() +
                    (c.Data1.Recordset().Eof() ? " eof" : ""));
  };
  ASSERT_TRUE(p.load());
  EXPECT_EQ(names_at_first_run, (std::vector<std::string>{kPath, kPath}));
  // Data2 reads trabajos and Data1 reads TrabaCLI3, so the order of the two runs is the order of
  // the refreshes. The last entry has no " eof", which shows that Data1 stood on its row when the
  // handler ran.
  EXPECT_EQ(p.log, (Log{"ProgramFolder", "ProgramFolder", "open " + std::string(kPath), "run trabajos",
                        "run TrabaCLI3", "Reposition 7 AV-1 0"}));
  EXPECT_TRUE(p.platform.messages.empty());
  // The views keep their design record sources and share one connection.
  EXPECT_EQ(p.window->Data1.RecordSource().text, "TrabaCLI3");
  EXPECT_EQ(p.window->Data2.RecordSource().text, "trabajos");
  EXPECT_EQ(p.engine.opens, 1);
}

TEST(Startup, ViewsStartWithTheirDesignSettings) {
  Program p;
  shell::Marlovent& w = p.make();
  for (const jobs::DataView* v : {&w.Data1, &w.Data2}) {
    EXPECT_EQ(v->DatabaseName(), "C:\\comparte\\bases\\clientes.mdb");
    EXPECT_EQ(v->Connect(), "Access");
  }
  // The design database is never opened, even when it exists.
  p.engine.files.insert("C:\\comparte\\bases\\clientes.mdb");
  ASSERT_TRUE(p.load());
  for (const std::string& line : p.log) EXPECT_NE(line, "open C:\\comparte\\bases\\clientes.mdb");
}

TEST(Startup, EmptyClientJobsStillOpensTheWindowWithData1OnNoRow) {
  Program p;
  // The columns stay, so this is a source that opens with no rows, not one that is missing. Eof
  // and Bof true together mark an empty record set.
  p.engine.sources["TrabaCLI3"].rows.clear();
  ASSERT_TRUE(p.load());
  EXPECT_TRUE(p.window->Data1.Recordset().Eof());
  EXPECT_TRUE(p.window->Data1.Recordset().Bof());
  EXPECT_EQ(p.window->Text1(0).Text(), "");
}

TEST(Startup, NullClientCodeShowsTheEmptyText) {
  Program p;
  p.engine.sources["TrabaCLI3"].rows = {
      {apptest::null_text(), apptest::text(""), apptest::number(0), apptest::text("B")}};
  ASSERT_TRUE(p.load());
  EXPECT_EQ(p.window->Text1(0).Text(), "");
}

struct FailureCase {
  const char* name;
  std::function<void(Program&)> arrange;
  // The run that fails is listed too: a damaged trabajos gives {"trabajos"}, while a missing file
  // gives an empty list because nothing was run.
  Log expected_runs;  // the record sources run before it failed
};

class StartupFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, ShowsTheOneMessageThenEndsWithoutShowingTheWindow) {
  Program p;
  GetParam().arrange(p);
  EXPECT_FALSE(p.load());
  Log runs;
  // Drops the four characters of "run ", so "run trabajos" becomes "trabajos".
  for (const std::string& line : p.log)
    if (line.starts_with("run ")) runs.push_back(line.substr(4));
  EXPECT_EQ(runs, GetParam().expected_runs);
  // Must stop the test here: with fewer than two entries, size() - 2 below would wrap round and
  // index outside the log.
  ASSERT_GE(p.log.size(), 2u);
  EXPECT_EQ(p.log[p.log.size() - 2], "MsgBox No hay bbdd en este directorio");
  EXPECT_EQ(p.log.back(), "End");
  EXPECT_EQ(p.platform.messages, (std::vector<std::string>{"No hay bbdd en este directorio"}));
}

// trabajos is run first, so its faults leave one run and those of TrabaCLI3 leave two. With CLICOD
// renamed, both sources still run and the failure comes from the absent column. The case names
// become test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    EveryCause, StartupFailure,
    testing::Values(
        FailureCase{"NoFile", [](Program& p) { p.engine.files.clear(); }, {}},
        FailureCase{"Damaged",
                    [](Program& p) { p.engine.fail_run["trabajos"] = jet::ErrorCode::Corrupt; },
                    {"trabajos"}},
        FailureCase{"NoTrabajos", [](Program& p) { p.engine.sources.erase("trabajos"); }, {"trabajos"}},
        FailureCase{"NoTrabaCLI3",
                    [](Program& p) { p.engine.sources.erase("TrabaCLI3"); },
                    {"trabajos", "TrabaCLI3"}},
        FailureCase{"TrabaCLI3CannotRun",
                    [](Program& p) { p.engine.fail_run["TrabaCLI3"] = jet::ErrorCode::NotSupported; },
                    {"trabajos", "TrabaCLI3"}},
        FailureCase{"LockedByAnother",
                    [](Program& p) { p.engine.fail_run["trabajos"] = jet::ErrorCode::Locked; },
                    {"trabajos"}},
        FailureCase{"TrabaCLI3WithoutCLICOD",
                    [](Program& p) { p.engine.sources["TrabaCLI3"].columns[0] = "CODIGO"; },
                    {"trabajos", "TrabaCLI3"}},
        // An error in the follow-up nested in the refresh of Data1 takes the
        // same path: it happens inside start-up.
        FailureCase{"RepositionFails",
                    [](Program& p) {
                      // The engine has no source called "select * from nada", so this refresh
                      // fails while Data1's own refresh is still under way, which adds a third
                      // run.
                      p.handlers.Data1_Reposition = [](const jobs::Controls& c) {
                        c.Data2.SetRecordSource("select * from nada");
                        c.Data2.Refresh();
                      };
                    },
                    {"trabajos", "TrabaCLI3", "select * from nada"}}),
    [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

TEST(DatabasePath, JoinsTheFolderAndTheFileNameAsTheyAre) {
  struct Case {
    const char* program_file;
    const char* folder;
    const char* path;
  };
  // A root folder keeps its backslash and the join adds another, hence the doubled one in
  // "C:\\\\clientes.mdb". Some literals are split after a hex escape because a following letter
  // such as "a" would be read as one more hex digit.
  const Case cases[] = {
      {"C:\\Programas\\Marlovent\\Marlovent.exe", "C:\\Programas\\Marlovent",
       "C:\\Programas\\Marlovent\\clientes.mdb"},
      {"C:\\Marlovent.exe", "C:\\", "C:\\\\clientes.mdb"},
      {"d:\\Oficina\\Se\xc3\xb1ora Pe\xc3\xb1"
       "a\\m.exe",
       "d:\\Oficina\\Se\xc3\xb1ora Pe\xc3\xb1"
       "a",
       "d:\\Oficina\\Se\xc3\xb1ora Pe\xc3\xb1"
       "a\\clientes.mdb"},
      {"\\\\?\\C:\\Marlovent.exe", "\\\\?\\C:\\", "\\\\?\\C:\\\\clientes.mdb"},
      {"\\\\servidor\\datos\\Marlovent.exe", "\\\\servidor\\datos", "\\\\servidor\\datos\\clientes.mdb"},
      {"C:\\MAY\xc3\x9a"
       "SCULAS\\Marlovent.EXE",
       "C:\\MAY\xc3\x9a"
       "SCULAS",
       "C:\\MAY\xc3\x9a"
       "SCULAS\\clientes.mdb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::program_folder_of(c.program_file), c.folder) << c.program_file;
    EXPECT_EQ(shell::database_path(c.folder), c.path) << c.program_file;
  }
  // Twelve characters of clientes.mdb plus the backslash that joins it to the folder.
  EXPECT_EQ(shell::kDatabaseFile.size(), 13u);
}

TEST(DatabasePath, LongFoldersAreKeptWhole) {
  // Each round adds 15 bytes to the initial 2, so the loop stops at 407, well past the 260
  // characters of the classic Windows path limit. A fixed buffer of that size would cut the folder
  // short.
  std::string folder = "C:";
  while (folder.size() < 400) folder += "\\carpeta \xc3\xa1rbol";
  EXPECT_EQ(shell::program_folder_of(folder + "\\Marlovent.exe"), folder);
  EXPECT_EQ(shell::database_path(folder), folder + "\\clientes.mdb");
}

TEST(Startup, UsesTheFolderThePlatformGives) {
  for (const char* folder : {"C:\\", "E:\\Datos\\A\xc3\xb1o"}) {
    Program p;
    p.platform.folder = folder;
    // Replaces the default set, so the file exists only in the given folder and a start-up that
    // looked in the usual one would fail to load.
    p.engine.files = {shell::database_path(folder)};
    ASSERT_TRUE(p.load()) << folder;
    EXPECT_EQ(p.window->Data1.DatabaseName(), shell::database_path(folder));
    EXPECT_EQ(p.window->Data2.DatabaseName(), shell::database_path(folder));
  }
}

TEST(Startup, ActivationRepeatsNothing) {
  Program p;
  ASSERT_TRUE(p.load());
  // A copy, taken once start-up is over: a refresh, an open or a message box during either
  // activation would lengthen p.log and break the equality.
  const Log before = p.log;
  p.window->dispatch(&shell::Marlovent::Form_Activate);
  p.window->dispatch(&shell::Marlovent::Form_Activate);
  EXPECT_EQ(p.log, before);
}

}  // namespace
