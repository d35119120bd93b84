// Another program damages the file while we have it open: the next query
// reads the schema again and fails. That failure must last as long as the
// damage does: every later query reads the file again from the start
// (catalog, definitions, saved queries) and fails again, and no deletion
// goes ahead on the catalog read before the damage. Once the file is whole
// again, it reads as before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace querytest;
using Bytes = std::vector<uint8_t>;

// Damage as a torn or stray write leaves it: a data page that says it holds
// 0x7FFF rows.
void break_row_count(Bytes& bytes, jet::Version v, uint32_t page) {
  const size_t page_size = v == jet::Version::Jet3 ? 2048 : 4096;
  const size_t at = page * page_size + (v == jet::Version::Jet3 ? 8 : 12);
  bytes.at(at) = 0xFF;
  bytes.at(at + 1) = 0x7F;
}

// The data pages that hold the catalog's rows.
std::set<uint32_t> catalog_pages(const Bytes& bytes) {
  auto db = jet::Database::open(jet::memory_file("db", bytes));
  std::set<uint32_t> pages;
  jet::scan_rows(*db, db->table("MSysObjects"),
                 [&](const jet::RowLocation& l) { pages.insert(l.data_page); });
  return pages;
}

// Every data page of the file (page type 1).
std::set<uint32_t> data_pages(const Bytes& bytes, jet::Version v) {
  const size_t page_size = v == jet::Version::Jet3 ? 2048 : 4096;
  std::set<uint32_t> pages;
  for (size_t p = 1; p < bytes.size() / page_size; ++p)
    if (bytes[p * page_size] == 0x01) pages.insert(static_cast<uint32_t>(p));
  return pages;
}

struct Damage {
  const char* name;
  std::function<std::set<uint32_t>(const Bytes&, jet::Version)> pages;
};

const Damage kDamages[] = {
    {"catalog", [](const Bytes& b, jet::Version) { return catalog_pages(b); }},
    {"every_data_page", data_pages},
};

struct FailedReread : ::testing::TestWithParam<std::tuple<jet::Version, Damage>> {
  testsupport::TempDir dir;
  fs::path path = dir.path() / "clientes.mdb";
  jet::Version version = std::get<0>(GetParam());
  void SetUp() override { build_clients(path, version, false); }

  // What another program writes, with a write time well in the past, so
  // that the time alone says the file changed once, and no more.
  void written_elsewhere(const Bytes& bytes, int seconds_ago) {
    testsupport::write_file(path, bytes);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
  }
};

jet::ErrorCode code_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const jet::Error& e) {
    return e.code();
  }
  ADD_FAILURE() << "no error";
  return jet::ErrorCode::Io;
}

TEST_P(FailedReread, EveryQueryAndDeletionIsRefusedWhileTheDamageStays) {
  const Bytes whole = testsupport::read_file(path);
  auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
  // Schema, definitions and saved queries read, and a record set that
  // stands on a row, before the damage.
  ASSERT_EQ(db->open_recordset("TrabaCLI3")->size(), static_cast<size_t>(kJoinRows));
  auto rs = db->open_recordset("select * from trabajos where codcli = 8");
  ASSERT_EQ(rs->size(), 3u);

  Bytes damaged = whole;
  const std::set<uint32_t> pages = std::get<1>(GetParam()).pages(whole, version);
  ASSERT_FALSE(pages.empty());
  for (uint32_t p : pages) break_row_count(damaged, version, p);
  written_elsewhere(damaged, 20);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(code_of([&] { db->open_recordset("TrabaCLI3"); }), jet::ErrorCode::Corrupt);
    EXPECT_EQ(code_of([&] { db->open_recordset("select * from trabajos where codcli = 8"); }),
              jet::ErrorCode::Corrupt);
    // The record set read before the damage deletes nothing.
    EXPECT_EQ(code_of([&] { rs->delete_current(); }), jet::ErrorCode::Corrupt);
    EXPECT_FALSE(jet::pager_of(*db).file().write_held()) << "a refused deletion keeps write access";
    db->end_writes();
    EXPECT_TRUE(testsupport::read_file(path) == damaged) << "the damaged file was written";
  }

  // Whole again: read as before.
  written_elsewhere(whole, 10);
  EXPECT_EQ(db->open_recordset("TrabaCLI3")->size(), static_cast<size_t>(kJoinRows));
  EXPECT_EQ(db->open_recordset("select * from trabajos where codcli = 8")->size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Versions, FailedReread,
                         ::testing::Combine(::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                                            ::testing::ValuesIn(kDamages)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param) == jet::Version::Jet3 ? "Jet3_"
                                                                                         : "Jet4_") +
                                  std::get<1>(p.param).name;
                         });

}  // namespace
