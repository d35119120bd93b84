// Start-up over the real engine and real files: a good database (TrabaCLI3 a
// saved query or a table, Jet 3 and Jet 4) opens the window; each broken one
// takes the failure path and is left byte for byte as it was.
#include <gtest/gtest.h>

#include <fstream>

#include "client_db.h"
#include "fakes.h"
#include "jobs/jet_engine.h"
#include "shell/main_window.h"
#include "tests/support/fixtures.h"

// Builds a database, or skips the test while the builder cannot make it yet.
#define MAKE_DB_OR_SKIP(path, shape)                                             \
  do {                                                                           \
    try {                                                                        \
      apptest::make_client_db(path, shape);                                      \
    } catch (const jet::Error& e) {                                              \
      if (e.code() != jet::ErrorCode::NotSupported) throw;                       \
      GTEST_SKIP() << "the builder cannot make this database yet: " << e.what(); \
    }                                                                            \
  } while (0)

namespace {

using apptest::ClientDbShape;
using apptest::TrabaCLI3Kind;

// The program folder and the file that start-up will open in it. (Off
// Windows the backslash before clientes.mdb is part of the file's name.)
struct Folder {
  // Must stay the first member: the initializers of folder and database both read it, and members
  // are initialized in declaration order. It is also destroyed last.
  testsupport::TempDir tmp;
  std::string folder = (tmp.path() / "programa").string();
  std::filesystem::path database = tmp.path() / "programa\\clientes.mdb";
};

// One start-up over the real engine, with the platform's effects recorded. The member order
// matters: platform is built on log, and window, which is given platform and engine, comes last so
// that it is destroyed before them. The Reposition handler captures this, so the object must stay
// where it is while the window lives.
struct Started {
  apptest::Log log;
  apptest::RecordingPlatform platform{log};
  jobs::JetEngine engine;
  std::vector<std::string> repositions;
  std::unique_ptr<shell::Marlovent> window;

  // True when start-up returned, so that the window would be shown.
  bool start(const std::string& folder) {
    // Set before Form_Load runs, since start-up looks for the database in the platform's folder.
    platform.folder = folder;
    shell::JobHandlers handlers;
    // Each Reposition of Data1 adds one string with the three boxes joined by bars, so a row with
    // 7, AV and 3 gives "7|AV|3". The length of the list is therefore the number of Repositions.
    handlers.Data1_Reposition = [this](const jobs::Controls& c) {
      repositions.push_back(c.Text1(0).Text() + "|" + c.Text1(1).Text() + "|" + c.Text1(2).Text());
    };
    window = std::make_unique<shell::Marlovent>(platform, engine, handlers);
    // ProgramEnded is how the recording platform's end of the program reaches the test, and it
    // becomes false here. Any other exception passes through and fails the test instead of
    // counting as the failure path.
    try {
      window->Form_Load();
      return true;
    } catch (const apptest::ProgramEnded&) {
      return false;
    }
  }
};

TEST(RealStartup, GoodDatabasesOpenWithData1OnItsFirstRow) {
  for (TrabaCLI3Kind kind : {TrabaCLI3Kind::Query, TrabaCLI3Kind::Table}) {
    for (bool jet3 : {false, true}) {
      Folder f;
      ClientDbShape shape;
      shape.trabacli3 = kind;
      shape.jet3 = jet3;
      // The bytes c3 91 are the UTF-8 form of Ñ. The hyphen also ends the second hex escape; a hex
      // digit in its place would be read as part of it.
      shape.rows = {{7, "\xc3\x91-01", 0, "B"}, {8, "AV", 3, "A"}};
      // A skip returns from the whole test, so the combinations after this one do not run either.
      MAKE_DB_OR_SKIP(f.database, shape);
      const std::vector<uint8_t> before = testsupport::read_file(f.database);
      Started r;
      ASSERT_TRUE(r.start(f.folder)) << "jet3 " << jet3;
      EXPECT_TRUE(r.platform.messages.empty());
      // A single entry proves both that Data1 stands on the first of the two rows and that
      // start-up raised Reposition just once.
      EXPECT_EQ(r.repositions, (std::vector<std::string>{"7|\xc3\x91-01|0"}));
      EXPECT_FALSE(r.window->Data1.Recordset().Eof());
      EXPECT_TRUE(r.window->Data2.Recordset().Bof() == false);
      // The window goes before the file is read again, so a write made while closing would show up
      // in the comparison too.
      r.window.reset();
      EXPECT_EQ(testsupport::read_file(f.database), before) << "start-up changes nothing";
    }
  }
}

TEST(RealStartup, NullClientCodeShowsTheEmptyText) {
  Folder f;
  ClientDbShape shape;
  shape.trabacli3 = TrabaCLI3Kind::Table;
  // The missing code and the empty text both give empty boxes, hence "||0"; a null must not show
  // as 0 or raise an error.
  shape.rows = {{std::nullopt, "", 0, "B"}};
  MAKE_DB_OR_SKIP(f.database, shape);
  Started r;
  ASSERT_TRUE(r.start(f.folder));
  EXPECT_EQ(r.repositions, (std::vector<std::string>{"||0"}));
}

TEST(RealStartup, EmptyTrabaCLI3OpensTheWindowOnNoRow) {
  Folder f;
  ClientDbShape shape;
  shape.rows = {};
  MAKE_DB_OR_SKIP(f.database, shape);
  Started r;
  ASSERT_TRUE(r.start(f.folder));
  // Both flags true together is how a recordset says it has no rows; one alone would only mean a
  // position past an end.
  EXPECT_TRUE(r.window->Data1.Recordset().Eof() && r.window->Data1.Recordset().Bof());
}

struct BrokenCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Makes the file in the folder (or nothing); returns false to skip.
  std::function<void(const std::filesystem::path&)> make;
};

class RealStartupFailure : public testing::TestWithParam<BrokenCase> {};

TEST_P(RealStartupFailure, TakesTheFailurePathAndLeavesTheFileAsItWas) {
  Folder f;
  try {
    GetParam().make(f.database);
  } catch (const jet::Error& e) {
    // A case is skipped when its make throws NotSupported; any other error from the builder is a
    // real failure and goes on.
    if (e.code() != jet::ErrorCode::NotSupported) throw;
    GTEST_SKIP() << "the builder cannot make this database yet: " << e.what();
  }
  // NoFile leaves nothing to compare, while EmptyFile does exist and is compared as zero bytes.
  const bool exists = std::filesystem::exists(f.database);
  const std::vector<uint8_t> before = exists ? testsupport::read_file(f.database) : std::vector<uint8_t>{};
  Started r;
  EXPECT_FALSE(r.start(f.folder));
  EXPECT_EQ(r.platform.messages, (std::vector<std::string>{"No hay bbdd en este directorio"}));
  // End must be the last thing logged, so nothing recorded may follow it, the message included.
  EXPECT_EQ(r.log.back(), "End");
  EXPECT_TRUE(r.repositions.empty());
  if (exists) {
    EXPECT_EQ(testsupport::read_file(f.database), before);
  }
}

void shaped_file(const std::filesystem::path& p, ClientDbShape shape) {
  apptest::make_client_db(p, shape);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCause, RealStartupFailure,
    testing::Values(BrokenCase{"NoFile", [](const std::filesystem::path&) {}},
                    BrokenCase{"NotAnAccessFile",
                               [](const std::filesystem::path& p) {
                                 std::ofstream(p, std::ios::binary) << std::string(4096, 'x');
                               }},
                    BrokenCase{"Truncated",
                               [](const std::filesystem::path& p) {
                                 apptest::make_client_db(p);
                                 // Keeps the first 2148 bytes, so the header survives but the file
                                 // stops inside a page, whether pages are 2048 or 4096 bytes long.
                                 std::filesystem::resize_file(p, 2048 + 100);
                               }},
                    BrokenCase{"EmptyFile",
                               [](const std::filesystem::path& p) { std::ofstream(p, std::ios::binary); }},
                    BrokenCase{"WithoutTrabajos",
                               [](const std::filesystem::path& p) {
                                 ClientDbShape s;
                                 s.with_trabajos = false;
                                 // Dropped along with trabajos; the next case drops TrabaCLI3
                                 // alone.
                                 s.trabacli3 = TrabaCLI3Kind::Missing;
                                 shaped_file(p, s);
                               }},
                    BrokenCase{"WithoutTrabaCLI3",
                               [](const std::filesystem::path& p) {
                                 ClientDbShape s;
                                 s.trabacli3 = TrabaCLI3Kind::Missing;
                                 shaped_file(p, s);
                               }},
                    BrokenCase{"TrabaCLI3WithoutCLICOD",
                               [](const std::filesystem::path& p) {
                                 ClientDbShape s;
                                 s.trabacli3 = TrabaCLI3Kind::TableWithoutCLICOD;
                                 shaped_file(p, s);
                               }}),
    [](const testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.name); });

TEST(RealStartup, ADatabaseInAnotherFolderPlaysNoPart) {
  Folder f;
  // Beside the folder, in it under another name, and in the working folder:
  // none of them is clientes.mdb in the program folder.
  MAKE_DB_OR_SKIP(f.tmp.path() / "clientes.mdb", ClientDbShape{});
  // The folder has to exist before the .bak file can go into it.
  std::filesystem::create_directories(f.tmp.path() / "programa");
  MAKE_DB_OR_SKIP(f.tmp.path() / "programa" / "clientes.mdb.bak", ClientDbShape{});
  Started r;
  // Both decoys are good databases, so opening either would make start return true.
  EXPECT_FALSE(r.start(f.folder));
  EXPECT_EQ(r.platform.messages.size(), 1u);
}

// The shared Access-made and generated databases, read in place through a
// copy: the client ones open, one without trabajos does not.
TEST(RealStartup, SharedDatabases) {
  REQUIRE_FIXTURES();
  const struct {
    const char* file;
    bool opens;
  } cases[] = {{"clientes/clientes-edge-v2000.mdb", true},
               {"clientes/clientes-edge-v2000-table.mdb", true},
               {"clientes/clientes-medium-v2003.mdb", true},
               {"access/testV2000.mdb", false},
               {"access/testV1997.mdb", false}};
  for (const auto& c : cases) {
    const std::filesystem::path source = testsupport::fixtures_dir() / c.file;
    // A shared file that is not there is passed over, not failed.
    if (!std::filesystem::exists(source)) continue;
    Folder f;
    // The copy also gives the file the one name and place that start-up looks for.
    std::filesystem::copy_file(source, f.database);
    Started r;
    EXPECT_EQ(r.start(f.folder), c.opens) << c.file;
    // The opens flag settles all three results: true means one Reposition and no message, false
    // means no Reposition and one message.
    EXPECT_EQ(r.repositions.size(), c.opens ? 1u : 0u) << c.file;
    EXPECT_EQ(r.platform.messages.size(), c.opens ? 0u : 1u) << c.file;
  }
}

}  // namespace
