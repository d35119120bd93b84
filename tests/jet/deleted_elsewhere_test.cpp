// A row that another program deleted after a record set read it is no
// longer there, which is not damage: deleting it again says so with its own
// error (RowDeleted), writes nothing and leaves the set without a current
// row; a DELETE statement passes such rows over.
#include <gtest/gtest.h>

#include <functional>

#include "jet/check/checker.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/query/delete_statement.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"
#include "tests/support/forwarding_file.h"

namespace {

using namespace querytest;

// Runs a hook the first time write access is asked for, before it is
// taken: what another program did just before we got the file.
class HookFile final : public testsupport::ForwardingFile {
 public:
  HookFile(std::unique_ptr<jet::File> inner, std::function<void()> hook)
      : ForwardingFile(std::move(inner)), hook_(std::move(hook)) {}
  void acquire_write() override {
    if (hook_) std::exchange(hook_, nullptr)();
    ForwardingFile::acquire_write();
  }

 private:
  std::function<void()> hook_;
};

struct DeletedElsewhere : ::testing::TestWithParam<jet::Version> {
  testsupport::TempDir dir;
  std::filesystem::path path = dir.path() / "clientes.mdb";
  void SetUp() override { build_clients(path, GetParam(), false); }

  // Another program deletes the job rows with these ids.
  void other_program_deletes(const std::vector<int>& ids) {
    auto other = jet::Database::open(path, jet::OpenMode::SharedUpdate);
    for (int id : ids)
      EXPECT_EQ(jet::execute_delete(*other, "DELETE FROM trabajos WHERE id = " + std::to_string(id)), 1u);
  }
  size_t jobs_of_client_8() {
    return jet::Database::open(path)->open_recordset("select * from trabajos where codcli = 8")->size();
  }
};

TEST_P(DeletedElsewhere, DeleteCurrentSaysTheRowIsGoneAndWritesNothing) {
  auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
  auto rs = db->open_recordset("select * from trabajos where codcli = 8 order by id");
  ASSERT_EQ(rs->size(), 3u);
  const int64_t first = rs->field("id").i;
  other_program_deletes({static_cast<int>(first)});
  const auto bytes = testsupport::read_file(path);
  try {
    rs->delete_current();
    ADD_FAILURE() << "deleting a row deleted meanwhile succeeded";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), jet::ErrorCode::RowDeleted) << e.what();
    EXPECT_NE(std::string(e.what()).find("was deleted after it was read"), std::string::npos) << e.what();
  }
  EXPECT_EQ(testsupport::read_file(path), bytes);
  // The set has no current row any more; it moves on and deletes the rest.
  EXPECT_TRUE(rs->current_deleted());
  EXPECT_THROW(rs->field("id"), jet::Error);
  for (rs->move_next(); !rs->eof(); rs->move_next()) rs->delete_current();
  rs.reset();
  db.reset();
  EXPECT_EQ(jobs_of_client_8(), 0u);
  EXPECT_TRUE(jet::check::check_file(path).ok());
}

TEST_P(DeletedElsewhere, DeleteStatementPassesOverRowsDeletedMeanwhile) {
  // Client 8's jobs are rows 10, 11 and 12: another program deletes two of
  // them between our selection and our first deletion.
  auto db =
      jet::Database::open(std::make_unique<HookFile>(jet::open_file(path, jet::OpenMode::SharedUpdate), [&] {
        other_program_deletes({10, 12});
      }));
  EXPECT_EQ(jet::execute_delete(*db, "DELETE FROM trabajos WHERE codcli = 8"), 1u);
  db.reset();
  EXPECT_EQ(jobs_of_client_8(), 0u);
  EXPECT_TRUE(jet::check::check_file(path).ok());
}

// A row this program deleted a moment ago, its group's writes still to go
// out, is gone too: deleting it again (say through another record set) is
// told as RowDeleted, not done a second time.
TEST_P(DeletedElsewhere, ARowDeletedInTheSameGroupIsGoneToo) {
  auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
  db->set_write_release(jet::Database::WriteRelease::ByCaller);
  const auto& t = db->table("trabajos");
  std::vector<jet::RowId> ids;
  jet::scan_rows(*db, t, [&](const jet::RowLocation& l) { ids.push_back(l.id); });
  ASSERT_GE(ids.size(), 2u);
  const size_t rows = t.row_count;
  EXPECT_EQ(db->delete_row(t, ids[0]), 1u);
  try {
    db->delete_row(t, ids[0]);
    ADD_FAILURE() << "a row was deleted twice";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), jet::ErrorCode::RowDeleted) << e.what();
  }
  db->end_writes();
  db.reset();
  auto after = jet::Database::open(path);
  EXPECT_EQ(after->table("trabajos").row_count, rows - 1);
  EXPECT_TRUE(jet::check::check_file(path).ok());
}

INSTANTIATE_TEST_SUITE_P(Versions, DeletedElsewhere,
                         ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
