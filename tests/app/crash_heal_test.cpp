// A purge cut off by a power cut, then the program's next click on
// "Borrar": the click puts right what the cut left and finishes the purge.
// The crash simulator records a click's writes and flushes (Jet 3, Jet 4
// and their encoded twins, made by mkclientes) and makes every image a
// power cut could leave; on each, one run of the program reports the jobs
// still to delete (the pending jobs of inactive clients the image holds),
// the file then holds exactly the rows a purge that met no failure leaves
// and checks clean. The same again for a second power cut during that
// healing click, on a sample of the images.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "jet/check/checker.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/rows/row_decoder.h"
#include "jet/storage/rc4.h"
#include "jobs/jet_engine.h"
#include "shell/main_window.h"
#include "tests/app/fakes.h"
#include "tests/app/program_run.h"
#include "tests/support/crash_file.h"
#include "tests/support/fixtures.h"
#include "tests/support/row_texts.h"
#include "tools/mkclientes/clientes_db.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The engine of the product over the file's bytes in memory, every write
// and flush recorded for the crash images.
class RecordingEngine : public jobs::JetEngine {
 public:
  explicit RecordingEngine(std::shared_ptr<testsupport::CrashLog> log) : log_(std::move(log)) {}

 protected:
  std::unique_ptr<jet::Database> open_database(const fs::path& path) override {
    return jet::Database::open(
        std::make_unique<testsupport::RecordingFile>(path.string(), testsupport::read_file(path), log_));
  }

 private:
  std::shared_ptr<testsupport::CrashLog> log_;
};

std::string report_for(size_t n) {
  return n == 0 ? "No hay trabajos para borrar" : std::to_string(n) + " trabajos borrados";
}

std::string first_problem(const Bytes& bytes) {
  auto db = jet::Database::open(jet::memory_file("db", bytes));
  const jet::check::Report report = jet::check::check(jet::pager_of(*db));
  return report.ok() ? "" : report.problems.front().message;
}

using apptest::run_program;
using apptest::Tables;
using apptest::tables_of;

// Under the sanitizers every run of the program costs many times as much.
constexpr size_t kStride = testsupport::sample_stride(7);
// Images of the healing click cut off in turn: those of every this many
// first-cut images, themselves sampled.
constexpr size_t kSecondEvery = 25;
constexpr size_t kSecondStride = 8;

// A file that counts how often write access is asked of it.
class WriteAsks final : public testsupport::ForwardingFile {
 public:
  WriteAsks(std::unique_ptr<jet::File> inner, int& asks) : ForwardingFile(std::move(inner)), asks_(asks) {}
  void acquire_write() override {
    ++asks_;
    ForwardingFile::acquire_write();
  }

 private:
  int& asks_;
};

// The engine of the product on the file itself, counting the asks for
// write access.
class WriteAskEngine : public jobs::JetEngine {
 public:
  int asks = 0;

 protected:
  std::unique_ptr<jet::Database> open_database(const fs::path& path) override {
    return jet::Database::open(
        std::make_unique<WriteAsks>(jet::open_file(path, jet::OpenMode::SharedUpdate), asks));
  }
};

class CrashHeal : public ::testing::TestWithParam<testsupport::ClientesSource> {
 protected:
  const apptest::ProgramFolder program;
  const std::string& folder = program.folder;
  const fs::path& database = program.database;
  size_t page_size = GetParam().version == jet::Version::Jet3 ? 2048 : 4096;
  mkclientes::Summary summary;
  Tables before, purged;
  // The writes and flushes of the purge that meets no failure.
  std::shared_ptr<testsupport::CrashLog> log = std::make_shared<testsupport::CrashLog>();

  void SetUp() override {
    summary = program.build(GetParam());
    ASSERT_GT(summary.expected_deleted, 3);
    before = tables_of(testsupport::read_file(database));
    {
      RecordingEngine engine(log);
      const std::vector<std::string> told = run_program(engine, folder);
      ASSERT_EQ(told, std::vector<std::string>{report_for(static_cast<size_t>(summary.expected_deleted))});
    }
    purged = tables_of(log->prefix(log->writes.size()));
    ASSERT_EQ(purged.trabajos.size() + static_cast<size_t>(summary.expected_deleted), before.trabajos.size());
  }

  // The jobs an image still holds that the purge deletes.
  size_t left_in(const Tables& t) const {
    size_t n = 0;
    for (const auto& [id, text] : t.trabajos) n += purged.trabajos.count(id) == 0;
    return n;
  }

  // One click on `image`: it reports what was left, finishes the purge and
  // leaves a clean file. False (after a failed expectation) otherwise.
  bool heals(const Bytes& image) const {
    const Tables at = tables_of(image);
    // What no power cut may do: lose a row the purge keeps, change one.
    for (const auto& [id, text] : purged.trabajos)
      if (!at.trabajos.count(id)) {
        ADD_FAILURE() << "the image lost a job the purge keeps";
        return false;
      }
    testsupport::write_file(database, image);
    jobs::JetEngine product;
    const std::vector<std::string> told = run_program(product, folder);
    const Bytes after = testsupport::read_file(database);
    EXPECT_EQ(told, std::vector<std::string>{report_for(left_in(at))});
    EXPECT_TRUE(tables_of(after) == purged) << "the rows are not those the purge leaves";
    const std::string problem = first_problem(after);
    EXPECT_EQ(problem, "") << "the file does not check clean";
    return !::testing::Test::HasFailure();
  }
};

TEST_P(CrashHeal, TheNextClickFinishesAPurgeCutOffByAPowerCut) {
  size_t first = 0, second = 0, damaged = 0;
  testsupport::for_each_crash_image(
      *log, page_size, 4, 29,
      [&](const std::string& what, const Bytes& image) {
        if (::testing::Test::HasFailure()) return;
        SCOPED_TRACE(what);
        damaged += first_problem(image).empty() ? 0 : 1;
        if (!heals(image) || first++ % kSecondEvery != 0) return;
        // A second power cut, during the click that puts the image right.
        auto again = std::make_shared<testsupport::CrashLog>();
        testsupport::write_file(database, image);
        {
          RecordingEngine engine(again);
          run_program(engine, folder);
        }
        second += testsupport::for_each_crash_image(
            *again, page_size, 2, 31,
            [&](const std::string& cut, const Bytes& image2) {
              if (::testing::Test::HasFailure()) return;
              SCOPED_TRACE("then cut again: " + cut);
              heals(image2);
            },
            kSecondStride);
      },
      kStride);
  std::cout << GetParam().name << ": " << log->writes.size() << " writes, " << log->flushes.size()
            << " flushes; " << first << " images (" << damaged << " not clean), " << second
            << " images of a second cut\n";
  EXPECT_GT(damaged, 0u) << "no image needed a repair";
  EXPECT_GT(second, 0u);
}

// Only "Borrar" writes, also on a file that a power cut left: the window
// opened on each image, activated twice and left by "Salir" shows nothing,
// asks for no write access and leaves the file byte for byte as it was;
// the next click on "Borrar" then repairs it and finishes the purge, as
// ever.
TEST_P(CrashHeal, StartUpActivationAndSalirLeaveAPowerCutImageAsItIs) {
  size_t images = 0, damaged = 0;
  testsupport::for_each_crash_image(
      *log, page_size, 2, 37,
      [&](const std::string& what, const Bytes& image) {
        if (::testing::Test::HasFailure()) return;
        SCOPED_TRACE(what);
        ++images;
        damaged += first_problem(image).empty() ? 0 : 1;
        testsupport::write_file(database, image);
        apptest::Log said;
        apptest::RecordingPlatform platform{said};
        platform.folder = folder;
        WriteAskEngine engine;
        {
          shell::Marlovent window(platform, engine, shell::product_job_handlers());
          window.Form_Load();
          window.dispatch(&shell::Marlovent::Form_Activate);
          window.dispatch(&shell::Marlovent::Form_Activate);
          EXPECT_THROW(window.dispatch(&shell::Marlovent::Command6_Click), apptest::ProgramEnded);
        }
        EXPECT_EQ(platform.messages, std::vector<std::string>{});
        EXPECT_EQ(engine.asks, 0) << "write access was asked for";
        EXPECT_TRUE(testsupport::read_file(database) == image) << "the file changed without a click";
        heals(image);
      },
      kStride);
  std::cout << GetParam().name << ": " << images << " images (" << damaged << " not clean)\n";
  EXPECT_GT(damaged, 0u) << "no image needed a repair";
}

// Damage no cut-off purge leaves (a job's client changed in place), beside
// what alone sends the click to the repair: a row count off, or a deletion
// of that very job cut off after its first index page (its other entries,
// on pages that deletion never wrote, still hold its old client). Each
// click is refused as any damaged file is, in Spanish, with one message and
// no more (the window's activation, when it is first shown and again as
// each box closes, says nothing), and the file stays byte for byte.
TEST_P(CrashHeal, DamageNoCrashLeavesIsRefusedAndTheFileKept) {
  const Bytes original = testsupport::read_file(database);
  enum class Beside { CountHigh, ItsDeletionCutOff };
  for (const Beside beside : {Beside::CountHigh, Beside::ItsDeletionCutOff}) {
    SCOPED_TRACE(beside == Beside::CountHigh ? "beside a count one too high"
                                             : "beside its own deletion cut off after one index page");
    Bytes bytes = original;
    jet::RowId first{};
    {
      auto db = jet::Database::open(jet::memory_file("db", bytes));
      jet::scan_rows(*db, db->table("trabajos"), [&](const jet::RowLocation& l) {
        if (first == jet::RowId{}) first = l.id;
      });
    }
    if (beside == Beside::ItsDeletionCutOff) {
      // The job's deletion, recorded; the image of its first write alone.
      auto cut = std::make_shared<testsupport::CrashLog>();
      {
        auto db = jet::Database::open(std::make_unique<testsupport::RecordingFile>("db", bytes, cut));
        ASSERT_EQ(db->delete_row(db->table("trabajos"), first), 1u);
        db->end_writes();
      }
      ASSERT_GT(cut->writes.size(), 1u);
      bytes = cut->prefix(1);
    }
    {
      auto db = jet::Database::open(jet::memory_file("db", bytes));
      const jet::TableDef& t = db->table("trabajos");
      const jet::RowLocation loc = jet::locate_row(jet::pager_of(*db), t, first);
      jet::RowLayout layout;
      jet::RowDecoder(jet::pager_of(*db), t).layout(loc.bytes, loc.data_page, layout);
      const jet::Format& f = jet::pager_of(*db).format();
      const size_t codcli = static_cast<size_t>(loc.data_page) * f.page_size +
                            static_cast<size_t>(loc.bytes.data() - loc.page->data()) + layout.fields[1].start;
      const size_t count = static_cast<size_t>(t.page) * f.page_size + f.tdef_row_count;
      const bool encoded = jet::pager_of(*db).encoded();
      const jet::Header header = jet::pager_of(*db).header();
      const uint32_t data_page = loc.data_page, tdef_page = t.page;
      const uint32_t rows = t.row_count;
      db.reset();
      // The bytes as the pages hold them: an encoded file's pages decoded,
      // edited and encoded again.
      auto edit = [&](uint32_t page, size_t at, uint32_t value) {
        std::span<uint8_t> p(bytes.data() + static_cast<size_t>(page) * f.page_size, f.page_size);
        if (encoded) jet::apply_page_key(header.db_key, page, p);
        for (int k = 0; k < 4; ++k)
          p[at - static_cast<size_t>(page) * f.page_size + static_cast<size_t>(k)] =
              static_cast<uint8_t>(value >> (8 * k));
        if (encoded) jet::apply_page_key(header.db_key, page, p);
      };
      edit(data_page, codcli, 99999);
      if (beside == Beside::CountHigh) edit(tdef_page, count, rows + 1);
      testsupport::write_file(database, bytes);
    }
    const Bytes kept = testsupport::read_file(database);
    apptest::Log said;
    apptest::RecordingPlatform platform{said};
    platform.folder = folder;
    jobs::JetEngine product;
    {
      shell::Marlovent window(platform, product, shell::product_job_handlers());
      window.Form_Load();
      window.dispatch(&shell::Marlovent::Form_Activate);
      for (int click = 0; click < 3; ++click) {
        window.dispatch(&shell::Marlovent::Command1_Click);
        window.dispatch(&shell::Marlovent::Form_Activate);
        ASSERT_EQ(platform.messages.size(), static_cast<size_t>(click) + 1) << "click " << click;
      }
    }
    const std::vector<std::string>& told = platform.messages;
    EXPECT_TRUE(told[0].starts_with("No se pudo borrar el registro actual de la tabla \u00abtrabajos\u00bb."))
        << told[0];
    EXPECT_NE(told[0].find("el archivo de la base de datos est\u00e1 da\u00f1ado"), std::string::npos)
        << told[0];
    EXPECT_EQ(told[1], told[0]);
    EXPECT_EQ(told[2], told[0]);
    EXPECT_TRUE(testsupport::read_file(database) == kept) << "a refused click wrote";
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, CrashHeal, testsupport::all_clientes_sources(),
                         testsupport::clientes_source_name);

}  // namespace
