// When deletions reach the disk: not once a row (a purge gives the lock
// back after every row), at least once a second, and always by the time
// the database is closed.
#include <gtest/gtest.h>

#include <chrono>

#include "jet/database.h"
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
    const auto& t = db->table("trabajos");
    std::vector<jet::RowId> ids;
    db->scan(t, [&](const jet::RowLocation& l) { ids.push_back(l.id); });
    for (size_t i = 0; i < ids.size() && i < 300; i += 2) {
      db->delete_row(t, ids[i]);
      db->end_writes();  // as a purge does when its job view is refreshed
      ++deleted;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One flush for each full second that passed, never one a row.
    EXPECT_LE(*syncs, static_cast<int>(seconds) + 1);
  }
  EXPECT_GE(*syncs, 1) << "closing the database must flush what was written";
  EXPECT_GT(deleted, 100u);
}

}  // namespace
