// A write that fails during a click on "Borrar" (Jet 3, Jet 4 and their
// encoded twins, made by mkclientes), each write of the click in turn, on a
// sound file and on one that a power cut left mid-purge (the click's writes
// then include the repair's):
// - failing once, as a disk full for a moment: the engine writes it again
//   at once, so the click reports its deletions ("N trabajos borrados"),
//   the file holds exactly the rows a purge that met no failure leaves and
//   checks clean, and the next click finds nothing to delete;
// - failing for good: the click says that the writes may not have reached
//   the disk and that nothing more is written, no report of deletions is
//   shown, nothing more reaches the file (not a second click, not the end
//   of the program), and the next run finishes the purge.
// So a failed write is either written and reported, or not retried and
// reported as not done; never reported as failed and written afterwards.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "jet/check/checker.h"
#include "jet/database.h"
#include "jobs/jet_engine.h"
#include "shell/main_window.h"
#include "tests/app/fakes.h"
#include "tests/app/program_run.h"
#include "tests/support/crash_file.h"
#include "tests/support/failing_file.h"
#include "tests/support/fixtures.h"
#include "tests/support/row_texts.h"
#include "tools/mkclientes/clientes_db.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using apptest::run_program;
using apptest::Tables;
using apptest::tables_of;

// The engine of the product over a file whose Nth write fails once.
class FailingOnceEngine : public jobs::JetEngine {
 public:
  explicit FailingOnceEngine(int fail_at) : fail_at_(fail_at) {}
  std::shared_ptr<const int> writes;

 protected:
  std::unique_ptr<jet::Database> open_database(const fs::path& path) override {
    auto file = std::make_unique<testsupport::FailingOnceFile>(
        jet::open_file(path, jet::OpenMode::SharedUpdate), fail_at_);
    writes = file->writes();
    return jet::Database::open(std::move(file));
  }

 private:
  int fail_at_;
};

// The engine of the product over a file whose Nth write and every later one
// fail.
class FailingEngine : public jobs::JetEngine {
 public:
  explicit FailingEngine(int fail_at) : fail_at_(fail_at) {}

 protected:
  std::unique_ptr<jet::Database> open_database(const fs::path& path) override {
    return jet::Database::open(std::make_unique<testsupport::FailingFile>(
        jet::open_file(path, jet::OpenMode::SharedUpdate), fail_at_));
  }

 private:
  int fail_at_;
};

using apptest::RecordingEngine;
using apptest::report_for;

std::string first_problem(const fs::path& path) {
  const jet::check::Report report = jet::check::check_file(path);
  return report.ok() ? "" : report.problems.front().message;
}

const std::string kWritesEnded =
    "Puede que parte de lo ya hecho no haya llegado al disco, y el programa ya no escribir\u00e1 nada "
    "m\u00e1s en el archivo. Cierre el programa y vuelva a abrirlo para seguir.";

class WriteFailure : public ::testing::TestWithParam<testsupport::ClientesSource> {};

TEST_P(WriteFailure, AFailedWriteIsWrittenAndReportedOrEndsTheWritingAndIsSaid) {
  const apptest::ProgramFolder program;
  const std::string& folder = program.folder;
  const fs::path& database = program.database;
  const mkclientes::Summary summary = program.build(GetParam());
  ASSERT_GT(summary.expected_deleted, 3);
  const Bytes sound = testsupport::read_file(database);

  // The purge that meets no failure, its writes recorded.
  auto log = std::make_shared<testsupport::CrashLog>();
  {
    RecordingEngine engine(log);
    ASSERT_EQ(run_program(engine, folder),
              std::vector<std::string>{report_for(static_cast<size_t>(summary.expected_deleted))});
  }
  const Tables purged = tables_of(log->prefix(log->writes.size()));
  // A power cut mid-purge: the first half of its writes landed.
  const Bytes cut = log->prefix(log->writes.size() / 2);
  auto left_in = [&](const Bytes& image) {
    size_t n = 0;
    for (const auto& [id, text] : tables_of(image).trabajos) n += purged.trabajos.count(id) == 0;
    return n;
  };

  struct Start {
    const char* name;
    const Bytes& bytes;
  };
  size_t once = 0, for_good = 0, repaired_first = 0;
  for (const Start& start : {Start{"a sound file", sound}, Start{"a purge cut off by a power cut", cut}}) {
    SCOPED_TRACE(start.name);
    testsupport::write_file(database, start.bytes);
    const bool damaged = !first_problem(database).empty();
    const std::string report = report_for(left_in(start.bytes));
    // The click's writes without a failure.
    int writes = 0;
    {
      FailingOnceEngine engine(0);
      ASSERT_EQ(run_program(engine, folder), std::vector<std::string>{report});
      writes = *engine.writes;
    }
    ASSERT_GT(writes, 3);
    for (int n = 1; n <= writes; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + " fails once");
      testsupport::write_file(database, start.bytes);
      {
        FailingOnceEngine engine(n);
        EXPECT_EQ(run_program(engine, folder, 2), (std::vector<std::string>{report, report_for(0)}));
      }
      EXPECT_TRUE(tables_of(database) == purged) << "the rows are not those the purge leaves";
      EXPECT_EQ(first_problem(database), "") << "the file does not check clean";
      ++once;
      repaired_first += damaged ? 1 : 0;
    }
    for (int n = 1; n <= writes; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + " fails for good");
      testsupport::write_file(database, start.bytes);
      std::vector<std::string> told;
      {
        FailingEngine engine(n);
        told = run_program(engine, folder, 2);
      }
      // Each click said that the writing ended, in place of its report.
      ASSERT_EQ(told.size(), 2u);
      for (const std::string& m : told) {
        EXPECT_TRUE(m.ends_with(kWritesEnded)) << m;
        EXPECT_EQ(m.find("trabajos borrados"), std::string::npos) << m;
      }
      // The next run finishes the purge from the file as the failure left it.
      jobs::JetEngine next;
      const Bytes left = testsupport::read_file(database);
      EXPECT_EQ(run_program(next, folder), std::vector<std::string>{report_for(left_in(left))});
      EXPECT_TRUE(tables_of(database) == purged) << "the rows are not those the purge leaves";
      EXPECT_EQ(first_problem(database), "") << "the file does not check clean";
      ++for_good;
    }
  }
  std::cout << GetParam().name << ": " << once << " clicks with a write failing once (" << repaired_first
            << " repairing first), " << for_good << " with a write failing for good\n";
}

INSTANTIATE_TEST_SUITE_P(Sources, WriteFailure, testsupport::all_clientes_sources(),
                         testsupport::clientes_source_name);

}  // namespace
