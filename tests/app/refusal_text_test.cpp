// What the user reads when the engine refuses during a click on "Borrar":
// for every cause the program can meet, the real engine raises it and the
// whole message box is compared, so that each of its lines is Spanish and
// names the facts (who holds the file, which folder, which page, which table
// or field, which value).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/rows/table_scan.h"
#include "jobs/jet_engine.h"
#include "jobs/purge.h"
#include "shell/untrapped_error.h"
#include "tests/app/client_db.h"
#include "tests/app/real_window.h"
#include "tests/support/failing_file.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKept = "\r\n\r\nLo ya hecho se conserva y el programa sigue en marcha.";
// After a write that failed again when tried once more, nothing more is written.
constexpr const char* kWritesEnded =
    "\r\n\r\nPuede que parte de lo ya hecho no haya llegado al disco, y el programa ya no escribir\u00e1 "
    "nada m\u00e1s en el archivo. Cierre el programa y vuelva a abrirlo para seguir.";

// Writes the lock file Access keeps beside a database it has open: one
// 64-byte entry per holder, the computer's name then the user's, each in 32
// bytes padded with blanks.
void write_lock_file(const fs::path& database, const std::vector<std::array<const char*, 2>>& holders) {
  fs::path ldb = database;
  ldb.replace_extension(".ldb");
  std::ofstream out(ldb, std::ios::binary);
  for (const auto& h : holders) {
    for (const char* part : h) {
      std::string field(part);
      field.resize(32, ' ');
      out << field;
    }
  }
}

// Another program writing the file: it holds the lock that our write access
// needs, for as long as the object lives.
struct OtherWriter {
  int fd;
  explicit OtherWriter(const fs::path& file) : fd(::open(file.c_str(), O_RDWR)) {
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~OtherWriter() { ::close(fd); }
};

uint32_t g_damaged_page = 0;

// Damages the data page that holds the first row of trabajos (a Jet 4 file).
void damage_first_job_page(const fs::path& database) {
  uint32_t page = 0, page_size = 0;
  {
    auto db = jet::Database::open(database);
    page_size = jet::pager_of(*db).page_size();
    bool first = true;
    jet::scan_rows(*db, db->table("trabajos"), [&](const jet::RowLocation& loc) {
      if (first) page = loc.data_page;
      first = false;
    });
  }
  ASSERT_NE(page, 0u);
  g_damaged_page = page;
  std::fstream f(database, std::ios::binary | std::ios::in | std::ios::out);
  // A row count (Jet 4: at byte 12) whose table of row offsets would run far
  // past the end of the page.
  f.seekp(static_cast<std::streamoff>(page) * page_size + 12);
  f.put(static_cast<char>(0xFF));
  f.put(static_cast<char>(0x7F));
}

// The engine of the product over a file whose writes fail, as on a full disk.
class FullDiskEngine : public jobs::JetEngine {
 protected:
  std::unique_ptr<jet::Database> open_database(const fs::path& path) override {
    return jet::Database::open(
        std::make_unique<testsupport::FailingFile>(jet::open_file(path, jet::OpenMode::SharedUpdate), 1));
  }
};

// The message of the one box that a click showed.
std::string only_message(const apptest::RecordingPlatform& platform) {
  EXPECT_EQ(platform.messages.size(), 1u);
  return platform.messages.empty() ? std::string() : platform.messages[0];
}

std::string click_message(apptest::RealWindow& r) {
  r.start();
  EXPECT_TRUE(r.platform.messages.empty()) << "start-up failed";
  r.click();
  return only_message(r.platform);
}

// A data view of the program opened on `source` over the file of `r`.
std::string refresh_message(apptest::RealWindow& r, const std::string& source) {
  jobs::JetEngine engine;
  jobs::Workspace workspace(engine);
  jobs::DataView view("Data1", workspace, source);
  view.SetDatabaseName(r.folder + "\\clientes.mdb");
  try {
    view.Refresh();
  } catch (const std::exception& e) {
    return shell::untrapped_error_text(e);
  }
  ADD_FAILURE() << "the refresh succeeded";
  return {};
}

struct Cause {
  const char* name;
  std::function<std::string(apptest::RealWindow&)> run;  // the message the user reads
  std::string expected;                                  // @FILE@: the database's path
};

const std::string kDeleteRefused =
    "No se pudo borrar el registro actual de la tabla \u00abtrabajos\u00bb.\r\n";
// The purge selection is named by the query it reads, as the user knows it.
const std::string kPurgeNotOpened = "No se pudo abrir \u00abTrabaCLI3\u00bb en la base de datos.\r\n";
const std::string kFile = "\r\nArchivo: @FILE@";

std::vector<Cause> causes() {
  return {
      {"in use, the lock file names its holders",
       [](apptest::RealWindow& r) {
         apptest::make_client_db(r.database);
         r.start();
         OtherWriter other(r.database);
         write_lock_file(r.database, {{"OFICINA-PC", "Admin"}, {"PORTATIL-2", "Ana"}});
         r.click();
         return only_message(r.platform);
       },
       kDeleteRefused + "Motivo: la base de datos est\u00e1 en uso por otro usuario.\r\n" +
           "En uso por: OFICINA-PC (usuario Admin), PORTATIL-2 (usuario Ana)" + kFile + kKept},
      {"in use, no lock file",
       [](apptest::RealWindow& r) {
         apptest::make_client_db(r.database);
         r.start();
         OtherWriter other(r.database);
         r.click();
         return only_message(r.platform);
       },
       kDeleteRefused + "Motivo: la base de datos est\u00e1 en uso por otro usuario." + kFile + kKept},
      {"read-only file",
       [](apptest::RealWindow& r) {
         apptest::make_client_db(r.database);
         fs::permissions(r.database, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return click_message(r);
       },
       kDeleteRefused + "Motivo: la base de datos es de solo lectura y no se puede cambiar." + kFile + kKept},
      {"read-only folder",
       [](apptest::RealWindow& r) {
         apptest::make_client_db(r.database);
         const fs::perms before = fs::status(r.tmp.path()).permissions();
         fs::permissions(r.tmp.path(),
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
         std::string m = click_message(r);
         fs::permissions(r.tmp.path(), before);
         return m;
       },
       kDeleteRefused +
           "Motivo: la carpeta de la base de datos es de solo lectura y no se puede cambiar.\r\n" +
           "Carpeta: @FOLDER@" + kFile + kKept},
      {"damaged file",
       [](apptest::RealWindow& r) {
         apptest::make_client_db(r.database);
         r.start();
         damage_first_job_page(r.database);
         r.click();
         return only_message(r.platform);
       },
       kPurgeNotOpened +
           "Motivo: el archivo de la base de datos est\u00e1 da\u00f1ado (p\u00e1gina @PAGE@)." + kFile +
           kKept},
      {"missing field",
       [](apptest::RealWindow& r) {
         apptest::ClientDbShape s;
         s.trabacli3 = apptest::TrabaCLI3Kind::TableWithoutClies;
         apptest::make_client_db(r.database, s);
         return click_message(r);
       },
       kPurgeNotOpened + "Motivo: el campo \u00abclies\u00bb no existe en la base de datos." + kFile + kKept},
      {"missing table or query",
       [](apptest::RealWindow& r) {
         apptest::ClientDbShape s;
         s.trabacli3 = apptest::TrabaCLI3Kind::Missing;
         apptest::make_client_db(r.database, s);
         return refresh_message(r, std::string(jobs::kPurgeSelection));
       },
       kPurgeNotOpened + "Motivo: la tabla o consulta \u00abTrabaCLI3\u00bb no existe en la base de datos." +
           kFile + kKept},
      {"unsupported feature",
       [](apptest::RealWindow& r) {
         jet::Builder b(r.database);
         b.add_table({"trabajos", {{"codcli", jet::ColumnType::Long}}, {}});
         jet::QueryDesign q;
         q.name = "TrabaCLI3";
         q.sources = {{"trabajos", ""}};
         q.columns = {{"trabajos.codcli", ""}};
         q.where = "trabajos.codcli = = 1";  // no select that can be run
         b.add_query(q);
         b.finish();
         return refresh_message(r, "TrabaCLI3");
       },
       "No se pudo abrir \u00abTrabaCLI3\u00bb en la base de datos.\r\n"
       "Motivo: la base de datos usa en \u00abTrabaCLI3\u00bb algo que este programa no admite." +
           kFile + kKept},
      {"input/output error",
       [](apptest::RealWindow& r) {
         apptest::make_client_db(r.database);
         FullDiskEngine engine;
         r.platform.folder = r.folder;
         shell::Marlovent window(r.platform, engine, shell::product_job_handlers());
         window.Form_Load();
         window.dispatch(&shell::Marlovent::Command1_Click);
         return only_message(r.platform);
       },
       // The deletion's writes go out when the click ends, before its
       // report: their failure (each write is tried twice) is said instead
       // of the report, and the writing ends there.
       "No se pudo completar la operaci\u00f3n con la base de datos.\r\n"
       "Motivo: el sistema no pudo leer o escribir el archivo (error del sistema 28)." +
           kFile + kWritesEnded},
      {"a client code that is not a number",
       [](apptest::RealWindow& r) {
         apptest::ClientDbShape s;
         s.trabacli3 = apptest::TrabaCLI3Kind::TableWithTextCLICOD;
         s.rows.push_back({4, "Z", 0, "B", "abc"});
         apptest::make_client_db(r.database, s);
         return click_message(r);
       },
       std::string("No se pudo completar la operaci\u00f3n con la base de datos.\r\n") +
           "Motivo: el valor \u00ababc\u00bb del campo \u00abCLICOD\u00bb no es un n\u00famero." + kKept},
      {"rows of another table refer to the job",
       [](apptest::RealWindow& r) {
         apptest::JobDbShape s;
         s.trabacli3_table = true;
         s.clients = {{1, "B"}};
         s.jobs = {{1, "A1", 0}};
         s.invoiced = {1};
         apptest::make_job_db(r.database, s);
         return click_message(r);
       },
       kDeleteRefused + "Motivo: hay registros de la tabla \u00abfacturas\u00bb que dependen de este" +
           " por la relaci\u00f3n \u00abtrabajosfacturas\u00bb." + kFile + kKept},
  };
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

TEST(RefusalText, EveryCauseIsSaidInSpanishWithItsFacts) {
  for (const Cause& c : causes()) {
    SCOPED_TRACE(c.name);
    apptest::RealWindow r;
    const std::string got = c.run(r);
    std::string want = c.expected;
    replace_all(want, "@FILE@", r.folder + "\\clientes.mdb");
    replace_all(want, "@FOLDER@", r.tmp.path().string());
    replace_all(want, "@PAGE@", std::to_string(g_damaged_page));
    EXPECT_EQ(got, want);
  }
}

}  // namespace
