// DELETE statements: they delete exactly what the same FROM and WHERE
// select, take parameters as values, and refuse what is not one table's
// rows without changing the file.
#include "jet/query/delete_statement.h"

#include <gtest/gtest.h>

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
  // Bound by name: cod in the second statement takes this text, while the first fills its ? by
  // position.
  jet::Params text;
  text.set("cod", jet::make_text("cald"));
  const Case cases[] = {
      {"DELETE FROM trabajos WHERE planing = 0 AND codcli = ?", p, "select * from trabajos where codcli = 900008", 2},
      {"delete * from trabajos where codtra = cod and planing = 0 and codcli = 900008", text, "select * from trabajos where codcli = 900008",
       2},
      {"DELETE trabajos.* FROM trabajos WHERE codcli = 900008", {}, "select * from trabajos where codcli = 900008", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // The previous case has already deleted rows: after the first removes 2 of client 900008's 3
    // jobs, the third could no longer delete 3.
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

}  // namespace
