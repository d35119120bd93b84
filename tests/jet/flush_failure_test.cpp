// A failed flush ends the writing through the database, at whichever flush
// of a purge in several groups it comes (the first of a group, the ones
// between its phases, the regular one after it; Jet 3, Jet 4 and their
// encoded twins): every later deletion, end of writes and flush fails with
// the error, saying a flush failed, and nothing more reaches the file, not
// even when the database closes, although the disk would take flushes
// again. A fresh open of the file as it was left deletes the rest: no live
// row is lost, and what is left for the checker (a row count still counting
// rows deleted before the failure) is what a repair puts right.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <set>

#include "jet/check/checker.h"
#include "jet/check/repair.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "tests/support/clientes_sources.h"
#include "tests/support/failing_file.h"
#include "tests/support/fixtures.h"
#include "tests/support/row_texts.h"
#include "tools/mkclientes/clientes_db.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::FailingSyncFile;
using testsupport::RowTexts;

// Deletes, group by group, those of the rows that are still live; write
// access is given back and the writes flushed after each group, as at the
// end of a click. Throws at the first failure.
void delete_groups(jet::Database& db, const std::vector<std::vector<jet::RowId>>& groups) {
  const auto& t = db.table("trabajos");
  for (const auto& group : groups) {
    std::set<jet::RowId> live;
    jet::scan_rows(db, t, [&](const jet::RowLocation& l) { live.insert(l.id); });
    for (const jet::RowId& row : group)
      if (live.count(row)) db.delete_row(t, row);
    db.end_writes();
    db.flush();
  }
}

class FlushFailureGroups : public ::testing::TestWithParam<testsupport::ClientesSource> {};

TEST_P(FlushFailureGroups, EachFlushFailingInTurn) {
  Bytes original;
  {
    testsupport::TempDir tmp;
    mkclientes::Options o;
    o.version = GetParam().version;
    o.encoded = GetParam().encoded;
    o.clients = 20;
    o.jobs = 150;
    mkclientes::build_clientes(tmp.path() / "db.mdb", o);
    original = testsupport::read_file(tmp.path() / "db.mdb");
  }
  // Every third job, in three groups.
  std::vector<std::vector<jet::RowId>> groups(3);
  RowTexts expected;
  {
    auto db = jet::Database::open(jet::memory_file("db", original));
    expected = testsupport::row_texts(*db, db->table("trabajos"));
    size_t i = 0;
    for (auto it = expected.begin(); it != expected.end(); ++i) {
      if (i % 3 != 0) {
        ++it;
        continue;
      }
      groups[i / 3 % 3].push_back(it->first);
      it = expected.erase(it);
    }
  }

  int failures = 0, repaired = 0;
  bool completed = false;
  for (int n = 1; n < 64 && !completed; ++n) {
    SCOPED_TRACE("flush " + std::to_string(n) + " fails");
    auto bytes = std::make_shared<Bytes>(original);
    auto file = std::make_unique<FailingSyncFile>(jet::memory_file("db", bytes), n);
    const auto record = file->record();
    {
      auto db = jet::Database::open(std::move(file));
      db->set_write_release(jet::Database::WriteRelease::ByCaller);
      try {
        delete_groups(*db, groups);
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::Io) << e.what();
        EXPECT_TRUE(e.facts().flush_failed) << e.what();
        EXPECT_EQ(e.facts().system_error, FailingSyncFile::kIoError);
      }
      if (!record->failed) {
        completed = true;  // fewer flushes than n
        break;
      }
      // Whatever is asked next that would write or flush fails the same way:
      // the rest of the deletions (when no row is left, the flush at their
      // end), and a flush. (Giving write access back writes nothing when it
      // is not held.)
      const std::function<void()> asks[] = {[&] { delete_groups(*db, groups); }, [&] { db->flush(); }};
      for (size_t a = 0; a < std::size(asks); ++a) {
        try {
          asks[a]();
          ADD_FAILURE() << "call " << a << " after the failed flush succeeded";
        } catch (const jet::Error& e) {
          EXPECT_TRUE(e.facts().flush_failed) << e.what();
          EXPECT_EQ(e.facts().system_error, FailingSyncFile::kIoError);
        }
      }
    }  // closed: its last attempt to write and flush
    ++failures;
    EXPECT_EQ(record->writes_after, 0) << "writes reached the file after the failed flush";
    EXPECT_EQ(record->syncs_after, 0) << "flushes reached the file after the failed flush";
    EXPECT_TRUE(*bytes == record->at_failure) << "the file changed after the failure";

    // A fresh open of the file as it is deletes the rest.
    {
      auto db = jet::Database::open(jet::memory_file("db", bytes));
      delete_groups(*db, groups);
    }
    auto db = jet::Database::open(jet::memory_file("db", *bytes));
    EXPECT_TRUE(testsupport::row_texts(*db, db->table("trabajos")) == expected)
        << "not the rows the purge leaves";
    const jet::check::Report report = jet::check::check(jet::pager_of(*db));
    for (const jet::check::Problem& p : report.problems)
      EXPECT_EQ(p.kind, jet::check::ProblemKind::RowCount) << p.message;
    db.reset();
    if (report.ok()) continue;
    Bytes fixed = *bytes;
    const jet::check::RepairResult repair = jet::check::repair_bytes(fixed);
    ASSERT_EQ(repair.status, jet::check::RepairStatus::Repaired) << repair.message;
    ++repaired;
    auto after = jet::Database::open(jet::memory_file("db", fixed));
    EXPECT_TRUE(jet::check::check(jet::pager_of(*after)).ok());
    EXPECT_TRUE(testsupport::row_texts(*after, after->table("trabajos")) == expected);
  }
  EXPECT_TRUE(completed) << "the deletions never ran to their end";
  EXPECT_GE(failures, 9) << "three groups, each with three flushes or more";
  std::cout << GetParam().name << ": " << failures << " flushes failed in turn, " << repaired
            << " left a row count for the repair\n";
}

INSTANTIATE_TEST_SUITE_P(Sources, FlushFailureGroups, testsupport::all_clientes_sources(),
                         testsupport::clientes_source_name);

}  // namespace
