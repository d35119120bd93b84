// Two processes of ours deleting from one file at once: each takes the
// write lock in turn, sees the other's deletions, and the file ends with
// exactly the rows neither deleted, every index consistent.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/index/index_cursor.h"
#include "jet/storage/file.h"
#include "tests/support/fixtures.h"

namespace {

// Deletes the rows whose position in the scan is `parity` modulo 2; gives
// the lock back after each one so the other process gets its turns.
int child(const std::filesystem::path& file, std::vector<jet::RowId> ids) {
  try {
    auto db = jet::Database::open(file, jet::OpenMode::SharedUpdate);
    const auto& t = db->table("trabajos");
    for (auto id : ids) {
      for (int attempt = 0;; ++attempt) {
        try {
          db->delete_row(t, id);
          db->end_writes();
          break;
        } catch (const jet::Error& e) {
          if (e.code() != jet::ErrorCode::Locked || attempt > 20000) return 2;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      }
    }
    return 0;
  } catch (...) {
    return 3;
  }
}

// A writable copy of the edge client database at `to` (its encoded twin
// when `key` is not 0); false without it.
bool copy_edge_fixture(const std::filesystem::path& to, uint32_t key = 0) {
  const auto dir = testsupport::fixtures_dir();
  const auto src = dir / "clientes" / "clientes-edge-v2000.mdb";
  if (dir.empty() || !std::filesystem::exists(src)) return false;
  if (key != 0)
    testsupport::copy_encoded(src, to, key);
  else
    testsupport::copy_writable(src, to);
  return true;
}

class DeleteTwoProcesses : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DeleteTwoProcesses, InterleavedDeletionsKeepTheFileConsistent) {
  testsupport::TempDir tmp;
  const auto file = tmp.path() / "clientes.mdb";
  if (!copy_edge_fixture(file, GetParam())) GTEST_SKIP() << "no shared fixtures";
  const auto page0 = testsupport::read_file(file);

  std::vector<jet::RowId> all;
  {
    auto db = jet::Database::open(file);
    jet::scan_rows(*db, db->table("trabajos"), [&](const jet::RowLocation& l) { all.push_back(l.id); });
  }
  ASSERT_GT(all.size(), 40u);
  std::vector<jet::RowId> mine[2];
  std::set<jet::RowId> doomed;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i % 3 == 2) continue;  // a third of the rows stay
    mine[i % 3].push_back(all[i]);
    doomed.insert(all[i]);
  }

  pid_t pids[2];
  for (int k = 0; k < 2; ++k) {
    pids[k] = fork();
    ASSERT_GE(pids[k], 0);
    if (pids[k] == 0) _exit(child(file, mine[k]));
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a deleting process failed";
  }

  auto db = jet::Database::open(file);
  const auto& t = db->table("trabajos");
  std::set<jet::RowId> live;
  jet::scan_rows(*db, t, [&](const jet::RowLocation& l) { live.insert(l.id); });
  std::set<jet::RowId> expected;
  for (auto id : all)
    if (!doomed.count(id)) expected.insert(id);
  EXPECT_EQ(live, expected);
  EXPECT_EQ(t.row_count, expected.size());
  for (const auto& idx : t.real_indexes) {
    std::set<jet::RowId> listed;
    jet::IndexCursor c(jet::pager_of(*db), t, idx);
    c.seek_first();
    while (c.next()) EXPECT_TRUE(listed.insert(c.current().row).second);
    EXPECT_EQ(listed, expected) << "index " << idx.number;
  }
  const auto after = testsupport::read_file(file);
  EXPECT_TRUE(std::equal(page0.begin(), page0.begin() + 4096, after.begin())) << "page 0 changed";
}

TEST_P(DeleteTwoProcesses, SecondWriterIsRefusedWhileTheFirstHoldsTheFile) {
  testsupport::TempDir tmp;
  const auto file = tmp.path() / "clientes.mdb";
  if (!copy_edge_fixture(file, GetParam())) GTEST_SKIP() << "no shared fixtures";
  auto a = jet::Database::open(file, jet::OpenMode::SharedUpdate);
  auto b = jet::Database::open(file, jet::OpenMode::SharedUpdate);
  std::vector<jet::RowId> ids;
  jet::scan_rows(*a, a->table("trabajos"), [&](const jet::RowLocation& l) { ids.push_back(l.id); });
  a->delete_row(a->table("trabajos"), ids[0]);
  const auto bytes = testsupport::read_file(file);
  try {
    b->delete_row(b->table("trabajos"), ids[1]);
    ADD_FAILURE() << "the second writer was let in";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), jet::ErrorCode::Locked);
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }
  EXPECT_EQ(testsupport::read_file(file), bytes) << "the refused deletion wrote";
  a->end_writes();  // an idle holder lets others in
  EXPECT_EQ(b->delete_row(b->table("trabajos"), ids[1]), 1u);
  b->end_writes();
}

// Whether a lock on the writers' byte range could be taken now from a new
// open of `file`, the way our Windows build's lock reaches the system under
// Wine.
bool range_free(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(jet::kWriterLockOffset);
  fl.l_len = static_cast<off_t>(jet::kWriterLockLength);
  const bool got = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  ::close(fd);
  return got;
}

// The writers' range is locked exactly while write access is held, and a
// record lock on it that another process holds (as Wine does for a Windows
// program of ours) refuses a deletion, changing nothing.
TEST(DeleteTwoProcesses, WritersRangeLockKeepsOtherBuildsOut) {
  testsupport::TempDir tmp;
  const auto file = tmp.path() / "clientes.mdb";
  if (!copy_edge_fixture(file)) GTEST_SKIP() << "no shared fixtures";
  auto db = jet::Database::open(file, jet::OpenMode::SharedUpdate);
  const auto& t = db->table("trabajos");
  std::vector<jet::RowId> ids;
  jet::scan_rows(*db, t, [&](const jet::RowLocation& l) { ids.push_back(l.id); });
  ASSERT_GE(ids.size(), 2u);
  EXPECT_TRUE(range_free(file));
  db->delete_row(t, ids[0]);
  EXPECT_FALSE(range_free(file)) << "write access held without the range lock";
  db->end_writes();
  EXPECT_TRUE(range_free(file)) << "the range lock outlived write access";

  // Another process holds a per-process record lock on the range.
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open(file.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(jet::kWriterLockOffset);
    fl.l_len = static_cast<off_t>(jet::kWriterLockLength);
    char c = ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
    if (::write(go[1], &c, 1) != 1) _exit(2);
    (void)::read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(go[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const auto bytes = testsupport::read_file(file);
  try {
    db->delete_row(t, ids[1]);
    ADD_FAILURE() << "deleted while another process held the writers' range";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), jet::ErrorCode::Locked) << e.what();
  }
  EXPECT_EQ(testsupport::read_file(file), bytes) << "the refused deletion wrote";
  EXPECT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
  EXPECT_EQ(db->delete_row(t, ids[1]), 1u) << "once the other process let go";
  db->end_writes();
}

// Whether another writer gets in after a record set that deleted is
// refreshed or closed: at once by default; only after end_writes() when the
// program holds write access for a run of deletions itself.
TEST_P(DeleteTwoProcesses, RefreshGivesWriteAccessBackUnlessTheCallerHoldsIt) {
  using Release = jet::Database::WriteRelease;
  for (const Release release : {Release::OnRefresh, Release::ByCaller}) {
    SCOPED_TRACE(release == Release::OnRefresh ? "OnRefresh" : "ByCaller");
    testsupport::TempDir tmp;
    const auto file = tmp.path() / "clientes.mdb";
    if (!copy_edge_fixture(file, GetParam())) GTEST_SKIP() << "no shared fixtures";
    auto a = jet::Database::open(file, jet::OpenMode::SharedUpdate);
    auto b = jet::Database::open(file, jet::OpenMode::SharedUpdate);
    a->set_write_release(release);
    std::vector<jet::RowId> ids;
    jet::scan_rows(*b, b->table("trabajos"), [&](const jet::RowLocation& l) { ids.push_back(l.id); });
    auto other_may_delete = [&](jet::RowId id) {
      try {
        b->delete_row(b->table("trabajos"), id);
        b->end_writes();
        return true;
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::Locked) << e.what();
        return false;
      }
    };
    auto rs = a->open_recordset("trabajos");
    rs->delete_current();
    EXPECT_FALSE(other_may_delete(ids.back())) << "while the record set that deleted is open";
    rs->requery();
    EXPECT_EQ(other_may_delete(ids.back()), release == Release::OnRefresh) << "after its refresh";
    rs->delete_current();
    rs.reset();
    EXPECT_EQ(other_may_delete(ids[ids.size() - 2]), release == Release::OnRefresh) << "after it closed";
    a->end_writes();
    EXPECT_TRUE(other_may_delete(ids[ids.size() - 3])) << "after end_writes";
  }
}

}  // namespace
#endif

#ifndef _WIN32
namespace {

// Plain, and encoded as Access's "Encrypt Database" leaves a file.
INSTANTIATE_TEST_SUITE_P(PlainAndEncoded, DeleteTwoProcesses, ::testing::Values(0u, 0x3C5A96E1u),
                         [](const auto& p) { return p.param ? "Encoded" : "Plain"; });

// Cases where the file must not be written: each is refused with its
// reason, and the file keeps every byte.
TEST(DeleteRefused, ReadOnlyFileOrFolderAndLockFileNames) {
  REQUIRE_FIXTURES();
  const auto src = testsupport::fixtures_dir() / "access" / "delTestV2000.mdb";
  if (!std::filesystem::exists(src)) GTEST_SKIP() << "fixture missing";
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool file_read_only, folder_read_only;
    jet::ErrorCode code;
    const char* phrase;
  } cases[] = {
      {"read-only file", true, false, jet::ErrorCode::ReadOnly, "read-only"},
      {"read-only folder", false, true, jet::ErrorCode::ReadOnly, "folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp;
    const auto dir = tmp.path() / "datos";
    fs::create_directory(dir);
    const auto file = dir / "clientes.mdb";
    testsupport::copy_writable(src, file);
    if (c.file_read_only)
      fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    if (c.folder_read_only)
      fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    const auto bytes = testsupport::read_file(file);
    {
      auto db = jet::Database::open(file, jet::OpenMode::SharedUpdate);
      const auto& t = db->table(db->catalog().user_tables().front()->name);
      std::vector<jet::RowId> ids;
      jet::scan_rows(*db, t, [&](const jet::RowLocation& l) { ids.push_back(l.id); });
      ASSERT_FALSE(ids.empty());
      try {
        db->delete_row(t, ids[0]);
        ADD_FAILURE() << "deleted from a read-only place";
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), c.code) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.phrase), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(testsupport::read_file(file), bytes);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
  }
}

TEST(DeleteRefused, StaleLockFileDoesNotBlockAndNamesAppearWhenLocked) {
  REQUIRE_FIXTURES();
  const auto src = testsupport::fixtures_dir() / "access" / "delTestV2000.mdb";
  if (!std::filesystem::exists(src)) GTEST_SKIP() << "fixture missing";
  testsupport::TempDir tmp;
  const auto file = tmp.path() / "clientes.mdb";
  testsupport::copy_writable(src, file);
  std::vector<uint8_t> ldb(64, 0);
  const std::string computer = "OFICINA-PC", user = "Admin";
  std::copy(computer.begin(), computer.end(), ldb.begin());
  std::copy(user.begin(), user.end(), ldb.begin() + 32);
  testsupport::write_file(tmp.path() / "clientes.ldb", ldb);
  const auto ldb_bytes = testsupport::read_file(tmp.path() / "clientes.ldb");

  auto holder = jet::Database::open(file, jet::OpenMode::SharedUpdate);
  auto other = jet::Database::open(file, jet::OpenMode::SharedUpdate);
  const auto& t = holder->table(holder->catalog().user_tables().front()->name);
  std::vector<jet::RowId> ids;
  jet::scan_rows(*holder, t, [&](const jet::RowLocation& l) { ids.push_back(l.id); });
  ASSERT_GE(ids.size(), 2u);
  // Nobody holds the file: the leftover lock file does not stand in the way.
  EXPECT_EQ(holder->delete_row(t, ids[0]), 1u);
  try {
    other->delete_row(other->table(t.name), ids[1]);
    ADD_FAILURE() << "second writer let in";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), jet::ErrorCode::Locked);
    EXPECT_NE(std::string(e.what()).find("OFICINA-PC (Admin)"), std::string::npos) << e.what();
  }
  holder->end_writes();
  EXPECT_EQ(testsupport::read_file(tmp.path() / "clientes.ldb"), ldb_bytes) << "we never edit a lock file";
}

}  // namespace
#endif
