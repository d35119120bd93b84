// The program's window over the real engine on a headless platform, with
// clientes.mdb in a fresh program folder: for the tests of the job handlers.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/jet_engine.h"
#include "shell/main_window.h"
#include "tests/app/fakes.h"
#include "tests/app/job_db.h"
#include "tests/support/fixtures.h"

namespace apptest {

struct RealWindow {
  testsupport::TempDir tmp;
  std::string folder = (tmp.path() / "programa").string();
  // Off Windows the backslash before clientes.mdb is part of the name.
  std::filesystem::path database = tmp.path() / "programa\\clientes.mdb";
  Log log;
  RecordingPlatform platform{log};
  jobs::JetEngine engine;
  std::unique_ptr<shell::Marlovent> window;

  // The product's handlers unless the test wraps them.
  shell::JobHandlers handlers = shell::product_job_handlers();

  void start() {
    platform.folder = folder;
    window = std::make_unique<shell::Marlovent>(platform, engine, handlers);
    window->Form_Load();
  }
  // A click on "Borrar" as the platform makes it.
  void click() { window->dispatch(&shell::Marlovent::Command1_Click); }
  // Data2's rows, walked without moving Data1.
  std::vector<JobRow> data2_rows() {
    std::vector<JobRow> out;
    jobs::ViewRecordset rs = window->Data2.Recordset();
    if (rs.Eof() && rs.Bof()) return out;
    rs.MoveFirst();
    for (; !rs.Eof(); rs.MoveNext()) {
      const jet::Value c = rs.Field("codcli"), t = rs.Field("codtra"), p = rs.Field("planing");
      out.push_back({c.null ? std::nullopt : std::optional<int32_t>(c.i),
                     t.null ? std::nullopt : std::optional<std::string>(t.s),
                     p.null ? std::nullopt : std::optional<int32_t>(p.i)});
    }
    return out;
  }
};

}  // namespace apptest
