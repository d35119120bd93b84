// A flush to disk that fails during a purge ends the writing. Each flush of
// a click on "Borrar" fails in turn (Jet 3, Jet 4 and their encoded twins,
// made by mkclientes), as a disk that cannot store what was written: the
// user is told in Spanish that the writes may not be on the disk and that
// the program writes no more; nothing more reaches the file, neither from a
// second click nor when the program ends, although later flushes would
// report success again; and the next run of the program, on the file as it
// was left, puts right what the failure left and finishes the purge: the
// file then checks clean and holds every row that the purge keeps, and
// only those.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "jet/check/checker.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jobs/jet_engine.h"
#include "shell/main_window.h"
#include "tests/app/fakes.h"
#include "tests/app/program_run.h"
#include "tests/support/failing_file.h"
#include "tests/support/fixtures.h"
#include "tests/support/row_texts.h"
#include "tools/mkclientes/clientes_db.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FailingSyncFile;

// The engine of the product over a file whose Nth flush fails.
class FlushFailingEngine : public jobs::JetEngine {
 public:
  explicit FlushFailingEngine(int fail_at) : fail_at_(fail_at) {}
  std::shared_ptr<const FailingSyncFile::Record> record;

 protected:
  std::unique_ptr<jet::Database> open_database(const fs::path& path) override {
    auto file =
        std::make_unique<FailingSyncFile>(jet::open_file(path, jet::OpenMode::SharedUpdate), fail_at_);
    record = file->record();
    return jet::Database::open(std::move(file));
  }

 private:
  int fail_at_;
};

using apptest::run_program;
using apptest::Tables;
using apptest::tables_of;

class FlushFailure : public ::testing::TestWithParam<testsupport::ClientesSource> {};

TEST_P(FlushFailure, EachFlushOfAPurgeFailingInTurn) {
  const apptest::ProgramFolder program;
  const std::string& folder = program.folder;
  const fs::path& database = program.database;
  const mkclientes::Summary summary = program.build(GetParam());
  ASSERT_GT(summary.expected_deleted, 3) << "the purge should delete several jobs";
  const std::vector<uint8_t> original = testsupport::read_file(database);

  const Tables before = tables_of(database);
  // What a purge that meets no failure leaves.
  jobs::JetEngine product;
  const std::vector<std::string> told_clean = run_program(product, folder, 1);
  ASSERT_EQ(told_clean.size(), 1u);
  ASSERT_TRUE(told_clean[0].ends_with(" trabajos borrados")) << told_clean[0];
  const Tables purged = tables_of(database);
  ASSERT_EQ(purged.trabajos.size() + static_cast<size_t>(summary.expected_deleted), before.trabajos.size());
  ASSERT_TRUE(purged.clientes == before.clientes);

  const std::string told =
      "\r\nMotivo: el sistema no pudo guardar en el disco lo escrito en el archivo (error del sistema 5).\r\n"
      "Archivo: " +
      folder + "\\clientes.mdb\r\n\r\n" +
      "Puede que parte de lo ya hecho no haya llegado al disco, y el programa ya no escribir\u00e1 nada "
      "m\u00e1s en el archivo. Cierre el programa y vuelva a abrirlo para seguir.";
  const std::string delete_failed = "No se pudo borrar el registro actual de la tabla \u00abtrabajos\u00bb.";
  const std::string writes_failed = "No se pudo completar la operaci\u00f3n con la base de datos.";

  int failures = 0, with_jobs_left = 0;
  bool completed = false;
  for (int n = 1; n < 64 && !completed; ++n) {
    SCOPED_TRACE("flush " + std::to_string(n) + " fails");
    testsupport::write_file(database, original);
    FlushFailingEngine engine(n);
    // Two clicks: the second finds the writing ended.
    const std::vector<std::string> messages = run_program(engine, folder, 2);
    ASSERT_TRUE(engine.record);
    const FailingSyncFile::Record& record = *engine.record;
    if (!record.failed) {
      // Fewer flushes than n: the purge ran to its end.
      completed = true;
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_EQ(messages[0], told_clean[0]);
      EXPECT_EQ(messages[1], "No hay trabajos para borrar");
      EXPECT_TRUE(tables_of(database) == purged);
      break;
    }
    ++failures;
    // Each click said what happened, in place of its report.
    ASSERT_EQ(messages.size(), 2u);
    for (const std::string& m : messages)
      EXPECT_TRUE(m == delete_failed + told || m == writes_failed + told) << m;
    EXPECT_EQ(record.writes_after, 0) << "writes reached the file after the failed flush";
    EXPECT_EQ(record.syncs_after, 0) << "flushes reached the file after the failed flush";
    EXPECT_TRUE(testsupport::read_file(database) == record.at_failure)
        << "the file changed after the failure";

    // The next run starts from the file as it is: what it finds is what a
    // power cut at the failed flush could leave. It puts that right before
    // it deletes (or after its lookups, when the jobs left are unseen by
    // the index they lack entries in) and finishes the purge: the rows are
    // then exactly the clean purge's and the file checks clean.
    std::set<std::string> left;  // jobs of the purge still live
    for (const auto& [id, text] : tables_of(database).trabajos)
      if (!purged.trabajos.count(id)) left.insert(std::to_string(id.page) + ":" + std::to_string(id.row));
    jobs::JetEngine next;
    const std::vector<std::string> second = run_program(next, folder, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], left.empty() ? "No hay trabajos para borrar"
                                      : std::to_string(left.size()) + " trabajos borrados");
    EXPECT_TRUE(tables_of(database) == purged) << "the rows are not those the purge leaves";
    auto db = jet::Database::open(database);
    const jet::check::Report report = jet::check::check(jet::pager_of(*db));
    EXPECT_TRUE(report.ok()) << report.problems.front().message;
    with_jobs_left += left.empty() ? 0 : 1;
  }
  std::cout << GetParam().name << ": " << failures << " flushes failed in turn, " << with_jobs_left
            << " left jobs for the next run\n";
  EXPECT_TRUE(completed) << "the purge never ran to its end";
  EXPECT_GE(failures, 3) << "a purge flushes before its data pages, after them and at its end";
}

INSTANTIATE_TEST_SUITE_P(Sources, FlushFailure, testsupport::all_clientes_sources(),
                         testsupport::clientes_source_name);

}  // namespace
