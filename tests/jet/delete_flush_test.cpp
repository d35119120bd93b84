// When deletions reach the disk: in groups, not once a row. While a purge
// holds write access, a group ends at least once a second and flushes once
// before each of its three later phases (data pages, long values, row
// counts; the last is flushed by the next group or the regular flush); the
// database flushes everything by the time it is closed.
#include <gtest/gtest.h>

#include <chrono>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "tests/support/failing_file.h"
#include "tests/support/fixtures.h"

namespace {

TEST(DeleteFlush, AtMostOnceASecondAndAlwaysAtClose) {
  REQUIRE_FIXTURES();
  const auto path = testsupport::fixtures_dir() / "clientes" / "clientes-medium-v2003.mdb";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing";
  auto bytes = std::make_shared<std::vector<uint8_t>>(testsupport::read_file(path));
  auto counting = std::make_unique<testsupport::CountingFile>(jet::memory_file("db", bytes));
  auto syncs = counting->sync_counter();
  const auto start = std::chrono::steady_clock::now();
  size_t deleted = 0;
  {
    auto db = jet::Database::open(std::move(counting));
    db->set_write_release(jet::Database::WriteRelease::ByCaller);  // as the purge holds it
    const auto& t = db->table("trabajos");
    std::vector<jet::RowId> ids;
    jet::scan_rows(*db, t, [&](const jet::RowLocation& l) { ids.push_back(l.id); });
    for (size_t i = 0; i < ids.size() && i < 300; i += 2) {
      db->delete_row(t, ids[i]);
      db->deletions_done();  // as a purge's job view is refreshed
      ++deleted;
    }
    db->end_writes();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A group for each full second that passed and one at the end, never
    // one a row; three flushes a group at most, and the regular one.
    EXPECT_LE(*syncs, 4 * (static_cast<int>(seconds) + 1));
    EXPECT_EQ(static_cast<size_t>(*syncs), db->flush_count());
  }
  EXPECT_GE(*syncs, 1) << "closing the database must flush what was written";
  EXPECT_GT(deleted, 100u);
}

}  // namespace
