// A path that names a FIFO instead of a database (or a FIFO where Access's
// lock file would be) is refused at once: opening it never waits for a
// writer that may never come.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "jet/database.h"
#include "jet/query/delete_statement.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"

namespace {

// Runs `fn`. Should it still be blocked on `fifo` after a generous while,
// a writer is opened on the FIFO so that it returns, and the call counts as
// having hung.
bool hangs_on(const std::filesystem::path& fifo, const std::function<void()>& fn) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false, unblocked = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
    unblocked = true;
    lock.unlock();
    int fd = -1;
    for (int i = 0; i < 1000 && fd < 0; ++i) {
      fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd >= 0) ::close(fd);
  });
  fn();
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  return unblocked;
}

TEST(SpecialFiles, AFifoIsRefusedWithoutWaiting) {
  testsupport::TempDir dir;
  const auto fifo = dir.path() / "clientes.mdb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (jet::OpenMode mode : {jet::OpenMode::ReadOnly, jet::OpenMode::SharedUpdate}) {
    jet::ErrorCode code = jet::ErrorCode::NotFound;
    std::string what;
    EXPECT_FALSE(hangs_on(fifo, [&] {
      try {
        jet::Database::open(fifo, mode);
      } catch (const jet::Error& e) {
        code = e.code();
        what = e.what();
      }
    }));
    EXPECT_EQ(code, jet::ErrorCode::Io) << what;
    EXPECT_NE(what.find("not a regular file"), std::string::npos) << what;
  }
}

// A deletion refused because another program holds the file names who,
// from the lock file beside it; a FIFO there names nobody and blocks nothing.
TEST(SpecialFiles, AFifoInPlaceOfTheLockFileIsPassedOver) {
  for (jet::Version v : {jet::Version::Jet3, jet::Version::Jet4}) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "clientes.mdb";
    querytest::build_clients(path, v, false);
    ASSERT_EQ(::mkfifo((dir.path() / "clientes.ldb").c_str(), 0644), 0);
    auto holder = jet::Database::open(path, jet::OpenMode::SharedUpdate);
    holder->set_write_release(jet::Database::WriteRelease::ByCaller);
    holder->open_recordset("select * from trabajos where codcli = 1")->delete_current();
    auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
    jet::ErrorCode code = jet::ErrorCode::NotFound;
    EXPECT_FALSE(hangs_on(dir.path() / "clientes.ldb", [&] {
      try {
        jet::execute_delete(*db, "DELETE FROM trabajos WHERE codcli = 2");
      } catch (const jet::Error& e) {
        code = e.code();
      }
    }));
    EXPECT_EQ(code, jet::ErrorCode::Locked);
  }
}

}  // namespace
