// A deletion whose Nth page write fails, for every N: afterwards every other
// row reads back intact, and jetcheck finds at most what the write order
// allows a crash to leave: while the index pages go out, the row is whole
// but missing from some of its indexes ("has no entry"); once its data page
// is written the row is gone, its long values are orphans no reader sees,
// and until the tdef is written the table's row count is one too high.
// The failed write is tried once more at once; failing again, it ends the
// writing: the same program writes nothing more, and the next open, asked
// to delete the row again, completes the deletion and leaves nothing for
// jetcheck to find. Encoded databases (every page
// under its own key) must behave exactly alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "jet/check/checker.h"
#include "jet/check/repair.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/index/index_cursor.h"
#include "jet/index/key_encoding.h"
#include "jet/rows/row_decoder.h"
#include "tests/support/failing_file.h"
#include "tests/support/fixtures.h"
#include "tests/support/row_texts.h"
#include "tools/mkclientes/clientes_db.h"

namespace {

testsupport::RowTexts rows_of(const jet::Database& db, const jet::TableDef& t) {
  return testsupport::row_texts(db, t);
}

// Rows each index lists, and whether any entry points at a row not live.
struct IndexView {
  std::set<jet::RowId> rows;
  bool ghost = false;
};

std::vector<IndexView> index_views(const jet::Database& db, const jet::TableDef& t,
                                   const std::map<jet::RowId, std::string>& live) {
  std::vector<IndexView> out;
  for (const auto& idx : t.real_indexes) {
    IndexView v;
    jet::IndexCursor c(jet::pager_of(db), t, idx);
    c.seek_first();
    while (c.next()) {
      v.rows.insert(c.current().row);
      if (!live.count(c.current().row)) v.ghost = true;
    }
    out.push_back(v);
  }
  return out;
}

struct Source {
  const char* name;
  bool built_jet3;  // a Jet 3 client database made by mkclientes, else the medium fixture (Jet 4)
  uint32_t key;     // not 0: its encoded twin under this key
};

class DeleteFault : public ::testing::TestWithParam<Source> {};

TEST_P(DeleteFault, EveryWriteFailingInTurn) {
  std::vector<uint8_t> original;
  if (GetParam().built_jet3) {
    testsupport::TempDir tmp;
    mkclientes::Options o;
    o.version = jet::Version::Jet3;
    o.clients = 20;
    o.jobs = 400;
    mkclientes::build_clientes(tmp.path() / "jet3.mdb", o);
    original = testsupport::read_file(tmp.path() / "jet3.mdb");
  } else {
    REQUIRE_FIXTURES();
    const auto path = testsupport::fixtures_dir() / "clientes" / "clientes-medium-v2003.mdb";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing";
    original = testsupport::read_file(path);
  }
  if (GetParam().key != 0) original = testsupport::with_key(original, GetParam().key);

  // The job with the longest memo: several indexes and long-value pages.
  jet::RowId target;
  std::map<jet::RowId, std::string> before;
  std::vector<IndexView> index_before;
  {
    auto db = jet::Database::open(jet::memory_file("db", original));
    const auto& t = db->table("trabajos");
    before = rows_of(*db, t);
    index_before = index_views(*db, t, before);
    const size_t notas = *t.find_column("notas");
    size_t longest = 0;
    jet::RowDecoder dec(jet::pager_of(*db), t);
    std::vector<jet::Value> row;
    jet::scan_rows(*db, t, [&](const jet::RowLocation& loc) {
      dec.decode(loc.bytes, loc.data_page, row);
      if (!row[notas].null && row[notas].s.size() > longest) {
        longest = row[notas].s.size();
        target = loc.id;
      }
    });
    ASSERT_GT(longest, 2100u) << "the fixture should hold a memo on long-value pages";
  }
  auto expected = before;
  expected.erase(target);

  bool completed = false;
  for (int n = 1; n < 64 && !completed; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    auto bytes = std::make_shared<std::vector<uint8_t>>(original);
    auto failing = std::make_unique<testsupport::FailingFile>(jet::memory_file("db", bytes), n);
    testsupport::FailingFile* disk = failing.get();
    auto writer = jet::Database::open(std::move(failing));
    try {
      writer->delete_row(writer->table("trabajos"), target);
      writer->end_writes();
      completed = true;  // fewer writes than n: nothing failed
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), jet::ErrorCode::Io) << e.what();
    }
    // What a crash right here would leave, as a restarted reader sees it.
    auto db = jet::Database::open(jet::memory_file("db", *bytes));
    const auto& t = db->table("trabajos");
    auto after = rows_of(*db, t);
    const bool row_gone = !after.count(target);
    auto others = after;
    others.erase(target);
    EXPECT_EQ(others, expected) << "another row changed";
    if (!row_gone) {
      EXPECT_EQ(after.at(target), before.at(target)) << "the row is live but damaged";
    }
    const jet::check::Report report = jet::check::check(jet::pager_of(*db));
    for (const auto& problem : report.problems) {
      const bool missing_entry =
          !row_gone && problem.kind == jet::check::ProblemKind::RowWithoutEntry && problem.row == target;
      const bool count_high = row_gone && problem.kind == jet::check::ProblemKind::RowCount &&
                              problem.message.find("its definition counts " + std::to_string(before.size()) +
                                                   " rows") != std::string::npos;
      EXPECT_TRUE(missing_entry || count_high) << "jetcheck: " << problem.message;
    }
    auto views = index_views(*db, t, after);
    for (size_t i = 0; i < views.size(); ++i) {
      EXPECT_FALSE(views[i].ghost) << "index " << i << " points at a deleted row";
      auto want = index_before[i].rows;
      want.erase(target);
      auto got = views[i].rows;
      got.erase(target);
      EXPECT_EQ(got, want) << "index " << i << " lost another row";
      if (row_gone) {
        EXPECT_FALSE(views[i].rows.count(target));
      }
    }
    if (completed) {
      EXPECT_TRUE(row_gone);
      break;
    }
    // The failed write was tried once more at once and failed again: the
    // writing ended there, and the same program writes nothing more, even
    // once writes would work again.
    const std::vector<uint8_t> at_failure = *bytes;
    disk->heal();
    try {
      writer->delete_row(writer->table("trabajos"), target);
      writer->end_writes();
      ADD_FAILURE() << "the same program wrote again after its writing ended";
    } catch (const jet::Error& e) {
      EXPECT_TRUE(e.facts().writes_ended) << e.what();
    }
    writer.reset();
    EXPECT_TRUE(*bytes == at_failure) << "the file changed after the writing ended";
    // The next open takes the file as the failure left it: the deletion,
    // asked again, puts right what was cut off first and completes; when
    // the row is gone already, the repair puts the rest right.
    {
      auto next = jet::Database::open(jet::memory_file("db", bytes));
      if (row_gone) {
        next.reset();
        const auto result = jet::check::repair_bytes(*bytes);
        EXPECT_NE(result.status, jet::check::RepairStatus::Refused) << result.message;
      } else {
        EXPECT_EQ(next->delete_row(next->table("trabajos"), target), 1u);
        next->end_writes();
      }
    }
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 2048, bytes->begin())) << "page 0 changed";
    auto final_db = jet::Database::open(jet::memory_file("db", bytes));
    const auto& ft = final_db->table("trabajos");
    auto final_rows = rows_of(*final_db, ft);
    EXPECT_EQ(final_rows, expected);
    const jet::check::Report final_report = jet::check::check(jet::pager_of(*final_db));
    EXPECT_TRUE(final_report.ok()) << (final_report.problems.empty() ? ""
                                                                     : final_report.problems.front().message);
    auto final_views = index_views(*final_db, ft, final_rows);
    for (size_t i = 0; i < final_views.size(); ++i) {
      auto want = index_before[i].rows;
      want.erase(target);
      EXPECT_EQ(final_views[i].rows, want) << "index " << i << " after the retry";
    }
  }
  EXPECT_TRUE(completed) << "the deletion never ran to its end";

  // Each write failing once, as a disk full for a moment: tried once more at
  // once, it goes out, and the deletion completes without an error.
  completed = false;
  for (int n = 1; n < 64 && !completed; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails once");
    auto bytes = std::make_shared<std::vector<uint8_t>>(original);
    auto failing = std::make_unique<testsupport::FailingOnceFile>(jet::memory_file("db", bytes), n);
    const std::shared_ptr<const int> writes = failing->writes();
    {
      auto writer = jet::Database::open(std::move(failing));
      EXPECT_EQ(writer->delete_row(writer->table("trabajos"), target), 1u);
      writer->end_writes();
      writer->flush();
    }
    completed = *writes < n;
    auto db = jet::Database::open(jet::memory_file("db", *bytes));
    EXPECT_EQ(rows_of(*db, db->table("trabajos")), expected);
    const jet::check::Report report = jet::check::check(jet::pager_of(*db));
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front().message);
  }
  EXPECT_TRUE(completed) << "the deletion has more writes than were tried";
}

// A run of deletions whose group's index pages go out ahead of it (a
// group's memory of six pages), the Nth write failing for every N: no index
// entry ever points at a deleted row, every row not asked for reads back
// intact, jetcheck finds only rows missing from indexes and row counts too
// high, and the next program that opens the file completes every deletion.
TEST(DeleteFaultAhead, EveryWriteFailingInTurn) {
  for (jet::Version v : {jet::Version::Jet3, jet::Version::Jet4}) {
    SCOPED_TRACE(v == jet::Version::Jet3 ? "Jet 3" : "Jet 4");
    std::vector<uint8_t> original;
    {
      testsupport::TempDir tmp;
      mkclientes::Options o;
      o.version = v;
      o.clients = 20;
      o.jobs = 400;
      mkclientes::build_clientes(tmp.path() / "c.mdb", o);
      original = testsupport::read_file(tmp.path() / "c.mdb");
    }
    std::vector<jet::RowId> targets;
    std::map<jet::RowId, std::string> before;
    size_t page_size = 0;
    {
      auto db = jet::Database::open(jet::memory_file("db", original));
      page_size = jet::pager_of(*db).page_size();
      before = rows_of(*db, db->table("trabajos"));
      size_t k = 0;
      for (const auto& [id, text] : before)
        if (k++ % 9 == 0) targets.push_back(id);
    }
    auto expected = before;
    for (jet::RowId id : targets) expected.erase(id);
    bool completed = false;
    for (int n = 1; n < 400 && !completed; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + " fails");
      auto bytes = std::make_shared<std::vector<uint8_t>>(original);
      auto failing = std::make_unique<testsupport::FailingFile>(jet::memory_file("db", bytes), n);
      auto writer = jet::Database::open(std::move(failing));
      writer->set_write_release(jet::Database::WriteRelease::ByCaller);
      writer->set_group_memory(6 * page_size);
      try {
        for (jet::RowId id : targets) writer->delete_row(writer->table("trabajos"), id);
        writer->end_writes();
        completed = true;
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::Io) << e.what();
      }
      {
        auto db = jet::Database::open(jet::memory_file("db", *bytes));
        const auto& t = db->table("trabajos");
        const auto after = rows_of(*db, t);
        for (const auto& [id, text] : expected) ASSERT_EQ(after.count(id) ? after.at(id) : "", text);
        for (const auto& [id, text] : after) ASSERT_EQ(text, before.at(id)) << "a row changed";
        for (const auto& view : index_views(*db, t, after))
          ASSERT_FALSE(view.ghost) << "an index points at a deleted row";
        const jet::check::Report report = jet::check::check(jet::pager_of(*db));
        for (const auto& problem : report.problems)
          EXPECT_TRUE(problem.kind == jet::check::ProblemKind::RowWithoutEntry ||
                      problem.kind == jet::check::ProblemKind::RowCount)
              << "jetcheck: " << problem.message;
      }
      writer.reset();
      if (!completed) {
        // The writing ended at the failure (tried once more, it failed
        // again). The next open takes the file as it was left: deleting the
        // rows still live puts right what was cut off first and completes;
        // with none left, the repair puts the rest right.
        auto next = jet::Database::open(jet::memory_file("db", bytes));
        std::vector<jet::RowId> live;
        jet::scan_rows(*next, next->table("trabajos"), [&](const jet::RowLocation& l) {
          if (std::find(targets.begin(), targets.end(), l.id) != targets.end()) live.push_back(l.id);
        });
        if (live.empty()) {
          next.reset();
          const auto result = jet::check::repair_bytes(*bytes);
          EXPECT_NE(result.status, jet::check::RepairStatus::Refused) << result.message;
        } else {
          for (jet::RowId id : live) EXPECT_EQ(next->delete_row(next->table("trabajos"), id), 1u);
          next->end_writes();
        }
      }
      auto db = jet::Database::open(jet::memory_file("db", *bytes));
      EXPECT_EQ(rows_of(*db, db->table("trabajos")), expected);
      const jet::check::Report report = jet::check::check(jet::pager_of(*db));
      EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front().message);
    }
    EXPECT_TRUE(completed) << "the deletions never ran to their end";
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, DeleteFault,
                         ::testing::Values(Source{"Jet4", false, 0}, Source{"Jet4Encoded", false, 0xA7B773E0},
                                           Source{"Jet3", true, 0}, Source{"Jet3Encoded", true, 0xA7E0C0FE}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
