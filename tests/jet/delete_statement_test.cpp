// DELETE statements: they delete exactly what the same FROM and WHERE
// select, take parameters as values, and refuse what is not one table's
// rows without changing the file.
#include "jet/query/delete_statement.h"

#include <gtest/gtest.h>

#include "jet/builder/builder.h"
#include "jet/database.h"
#include "tests/support/fixtures.h"

namespace {

// Deletions are checked by walking a SELECT to its end and counting rows before and after,
// refusals by comparing the file's bytes. Both tests work on a writable copy in a temporary
// folder, so the shared fixture is never modified. Without that fixture they are skipped, not
// failed.
size_t count(jet::Database& db, const std::string& select, const jet::Params& p = {}) {
  auto rs = db.open_recordset(select, p);
  size_t n = 0;
  for (; !rs->eof(); rs->move_next()) ++n;
  return n;
}

class DeleteStatement : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto src = testsupport::fixtures_dir() / "clientes" / "clientes-edge-v2000.mdb";
    if (testsupport::fixtures_dir().empty() || !std::filesystem::exists(src)) GTEST_SKIP() << "no fixture";
    file_ = tmp_.path() / "clientes.mdb";
    testsupport::copy_writable(src, file_);
  }
  testsupport::TempDir tmp_;
  std::filesystem::path file_;
};

TEST_F(DeleteStatement, DeletesWhatTheSelectionChooses) {
  struct Case {
    const char* sql;
    jet::Params params;
    const char* left;  // what must remain of client 900008's jobs
    size_t deleted;
  };
  jet::Params p;
  p.add(jet::make_long(900008));
  jet::Params text;
  text.set("cod", jet::make_text("cald"));
  const Case cases[] = {
      {"DELETE FROM trabajos WHERE planing = 0 AND codcli = ?", p,
       "select * from trabajos where codcli = 900008", 2},
      {"delete * from trabajos where codtra = cod and planing = 0 and codcli = 900008", text,
       "select * from trabajos where codcli = 900008", 2},
      {"DELETE trabajos.* FROM trabajos WHERE codcli = 900008",
       {},
       "select * from trabajos where codcli = 900008",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    testsupport::copy_writable(testsupport::fixtures_dir() / "clientes" / "clientes-edge-v2000.mdb", file_);
    auto db = jet::Database::open(file_, jet::OpenMode::SharedUpdate);
    const size_t before = count(*db, c.left);
    EXPECT_EQ(jet::execute_delete(*db, c.sql, c.params), c.deleted);
    EXPECT_EQ(count(*db, c.left), before - c.deleted);
  }
}

TEST_F(DeleteStatement, RefusesJoinsAndBadStatementsWithoutWriting) {
  const auto bytes = testsupport::read_file(file_);
  const char* bad[] = {
      "DELETE FROM TrabaCLI3 WHERE planing = 0",  // a join
      "DELETE trabajos WHERE planing = 0",        // no FROM
      "DELETE FROM trabajos WHERE planing = = 0",
      "DELETE FROM nadie",
  };
  for (const char* sql : bad) {
    SCOPED_TRACE(sql);
    // Opened for update, so a refusal comes from the statement and not from a read-only open.
    auto db = jet::Database::open(file_, jet::OpenMode::SharedUpdate);
    EXPECT_THROW(jet::execute_delete(*db, sql), jet::Error);
  }
  // One comparison after the loop covers all four statements, since a write by any of them would
  // remain.
  EXPECT_EQ(testsupport::read_file(file_), bytes);
  // A statement that is not a DELETE gives an empty result here instead of throwing.
  EXPECT_FALSE(jet::delete_selection("SELECT * FROM trabajos"));
}

// Projects, their tasks (cascading from the project) and the hours booked
// on a task (no cascade: booked hours keep their task):
//   project 1: no task; project 2: task 20 with hours; project 3: task 30
//   without hours; project 4: no task, but an assignment (no cascade).
void build_projects(const std::filesystem::path& path, jet::Version v) {
  using jet::ColumnType;
  jet::Builder b(path, {v, 44000});
  const auto proyecto = b.add_table({"Proyecto",
                                     {{"Num_p", ColumnType::Long}, {"nombre", ColumnType::Text, 20}},
                                     {{"PK", {{"Num_p"}}, true}}});
  const auto tarea = b.add_table({"Tarea",
                                  {{"id", ColumnType::Long}, {"Num_p", ColumnType::Long}},
                                  {{"PK", {{"id"}}, true}, {"p", {{"Num_p"}}}}});
  const auto horas =
      b.add_table({"Horas", {{"tarea", ColumnType::Long}, {"h", ColumnType::Long}}, {{"t", {{"tarea"}}}}});
  const auto asigna = b.add_table({"Asigna", {{"Num_p", ColumnType::Long}}, {{"p", {{"Num_p"}}}}});
  b.add_relationship({"ProyectoTarea", "Tarea", {"Num_p"}, "Proyecto", {"Num_p"}, true, false, true});
  b.add_relationship({"TareaHoras", "Horas", {"tarea"}, "Tarea", {"id"}, true, false, false});
  b.add_relationship({"ProyectoAsigna", "Asigna", {"Num_p"}, "Proyecto", {"Num_p"}, true, false, false});
  for (int p = 1; p <= 4; ++p) {
    std::vector<jet::Value> row = {jet::make_long(p), jet::make_text("P" + std::to_string(p))};
    b.add_row(proyecto, row);
  }
  for (auto [id, p] : {std::pair{20, 2}, {30, 3}}) {
    std::vector<jet::Value> row = {jet::make_long(id), jet::make_long(p)};
    b.add_row(tarea, row);
  }
  std::vector<jet::Value> h = {jet::make_long(20), jet::make_long(8)};
  b.add_row(horas, h);
  std::vector<jet::Value> a = {jet::make_long(4)};
  b.add_row(asigna, a);
  b.finish();
}

// A statement that would delete a row that a relationship keeps deletes
// nothing, wherever that row comes among the others: the file stays byte
// for byte as it was. One whose rows may all go deletes them all, with
// their cascades.
TEST(DeleteStatementAllOrNothing, RefusesEveryRowWhenOneIsKept) {
  struct Case {
    const char* sql;
    bool refused;
    size_t deleted, projects_left, tasks_left;
  };
  const Case cases[] = {
      {"DELETE FROM Proyecto WHERE Num_p IN (1, 2)", true, 0, 4, 2},  // 2's task has hours: through a cascade
      {"DELETE FROM Proyecto WHERE Num_p IN (1, 3, 4)", true, 0, 4,
       2},  // 4 has an assignment, and comes last
      {"DELETE FROM Proyecto WHERE Num_p >= 1", true, 0, 4, 2},
      {"DELETE FROM Proyecto WHERE Num_p IN (1, 3)", false, 2, 2, 1},  // 3's task cascades
      {"DELETE FROM Proyecto WHERE Num_p IN (7, 8)", false, 0, 4, 2},  // nothing chosen: nothing refused
  };
  for (auto v : {jet::Version::Jet3, jet::Version::Jet4}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.sql) + (v == jet::Version::Jet3 ? " (Jet 3)" : " (Jet 4)"));
      testsupport::TempDir tmp;
      const auto file = tmp.path() / "proyectos.mdb";
      build_projects(file, v);
      const auto bytes = testsupport::read_file(file);
      {
        auto db = jet::Database::open(file, jet::OpenMode::SharedUpdate);
        if (c.refused) {
          try {
            jet::execute_delete(*db, c.sql);
            ADD_FAILURE() << "not refused";
          } catch (const jet::Error& e) {
            EXPECT_EQ(e.code(), jet::ErrorCode::InvalidArgument) << e.what();
            EXPECT_NE(std::string(e.what()).find("refer to it through relationship"), std::string::npos)
                << e.what();
          }
        } else {
          EXPECT_EQ(jet::execute_delete(*db, c.sql), c.deleted);
        }
        EXPECT_EQ(count(*db, "SELECT * FROM Proyecto"), c.projects_left);
        EXPECT_EQ(count(*db, "SELECT * FROM Tarea"), c.tasks_left);
      }
      if (c.deleted == 0) {
        EXPECT_EQ(testsupport::read_file(file), bytes);
      }
    }
  }
}

// The same on a real file whose relationships have no cascades: countries
// that clients, offices or suppliers refer to keep every other country of
// the statement too.
TEST(DeleteStatementAllOrNothing, OnACorpusFile) {
  const auto corpus = testsupport::corpus_dir();
  const auto src = corpus.parent_path() / "corpus-es" / "MantenimientoEmpleados__Datos.mdb";
  if (corpus.empty() || !std::filesystem::exists(src)) GTEST_SKIP() << "no corpus";
  testsupport::TempDir tmp;
  const auto file = tmp.path() / "Datos.mdb";
  testsupport::copy_writable(src, file);
  const auto bytes = testsupport::read_file(file);
  {
    auto db = jet::Database::open(file, jet::OpenMode::SharedUpdate);
    EXPECT_THROW(jet::execute_delete(*db, "DELETE FROM Pais WHERE idPais IN ('ABW', 'ARG', 'AFG')"),
                 jet::Error);
    EXPECT_EQ(count(*db, "SELECT * FROM Pais"), 238u);
  }
  EXPECT_EQ(testsupport::read_file(file), bytes);
  auto db = jet::Database::open(file, jet::OpenMode::SharedUpdate);
  EXPECT_EQ(jet::execute_delete(*db, "DELETE FROM Pais WHERE idPais IN ('ABW', 'AFG')"), 2u);
  EXPECT_EQ(count(*db, "SELECT * FROM Pais"), 236u);
}

}  // namespace
