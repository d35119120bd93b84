// The program run headless over a client database made for it, for the
// tests of a purge cut off by a failure: its folder with clientes.mdb in
// it, one run (start-up and clicks on "Borrar"), and the two tables the
// purge works on, to compare a file with another.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jobs/engine.h"
#include "jobs/jet_engine.h"
#include "shell/main_window.h"
#include "tests/app/fakes.h"
#include "tests/support/clientes_sources.h"
#include "tests/support/crash_file.h"
#include "tests/support/fixtures.h"
#include "tests/support/row_texts.h"
#include "tools/mkclientes/clientes_db.h"

namespace apptest {

// The engine of the product over the file's bytes in memory, every write
// and flush recorded for the crash images.
class RecordingEngine : public jobs::JetEngine {
 public:
  explicit RecordingEngine(std::shared_ptr<testsupport::CrashLog> log) : log_(std::move(log)) {}

 protected:
  std::unique_ptr<jet::Database> open_database(const std::filesystem::path& path) override {
    return jet::Database::open(
        std::make_unique<testsupport::RecordingFile>(path.string(), testsupport::read_file(path), log_));
  }

 private:
  std::shared_ptr<testsupport::CrashLog> log_;
};

// What the window reports after a click that deleted `n` jobs.
inline std::string report_for(size_t n) {
  return n == 0 ? "No hay trabajos para borrar" : std::to_string(n) + " trabajos borrados";
}

// A program folder in a temporary one, and the database in it.
struct ProgramFolder {
  testsupport::TempDir tmp;
  std::string folder = (tmp.path() / "programa").string();
  // Off Windows the backslash before clientes.mdb is part of the name.
  std::filesystem::path database = tmp.path() / "programa\\clientes.mdb";

  // Makes clientes.mdb: 30 clients and 200 jobs of `source`'s version and
  // encoding.
  mkclientes::Summary build(const testsupport::ClientesSource& source) const {
    mkclientes::Options o;
    o.version = source.version;
    o.encoded = source.encoded;
    o.clients = 30;
    o.jobs = 200;
    return mkclientes::build_clientes(database, o);
  }
};

// One run of the program: start-up, then `clicks` clicks on "Borrar"; the
// messages it showed. The program ends (its database closes) on return.
inline std::vector<std::string> run_program(jobs::Engine& engine, const std::string& folder, int clicks = 1) {
  Log log;
  RecordingPlatform platform{log};
  platform.folder = folder;
  shell::Marlovent window(platform, engine, shell::product_job_handlers());
  window.Form_Load();
  EXPECT_TRUE(platform.messages.empty()) << "start-up failed: " << platform.messages.front();
  for (int i = 0; i < clicks; ++i) window.dispatch(&shell::Marlovent::Command1_Click);
  return platform.messages;
}

// The rows of clientes and trabajos.
struct Tables {
  testsupport::RowTexts clientes, trabajos;
  bool operator==(const Tables&) const = default;
};

inline Tables tables_of(const jet::Database& db) {
  return {testsupport::row_texts(db, db.table("clientes")), testsupport::row_texts(db, db.table("trabajos"))};
}
inline Tables tables_of(const std::filesystem::path& path) {
  return tables_of(*jet::Database::open(path));
}
inline Tables tables_of(const std::vector<uint8_t>& bytes) {
  return tables_of(*jet::Database::open(jet::memory_file("db", bytes)));
}

}  // namespace apptest
