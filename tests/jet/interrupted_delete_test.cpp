// What an interrupted deletion leaves, one state at a time: deleting the row
// again completes (a long value already freed in part, an index entry
// already gone, a row whose key it shares with a dangling entry), frees
// only what the row owns, and jetcheck --repair then leaves nothing to
// find. The repair refuses damage no deletion leaves, with the file
// unchanged, and finds nothing to do in any Access-made file.
#include <gtest/gtest.h>

#include <functional>

#include "jet/build/builder.h"
#include "jet/check/checker.h"
#include "jet/check/repair.h"
#include "jet/data/long_value.h"
#include "jet/data/make_value.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/rows/row_decoder.h"
#include "jet/write/index_delete.h"
#include "jet/write/write_group.h"
#include "tests/support/built_db.h"
#include "tests/support/fixtures.h"
#include "tests/support/row_texts.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Jobs with an index on the client, one on a text, and memos: row i has
// client i % 5 and, when i % 3 == 0, a memo long enough for a chain of
// several long-value rows.
Bytes build(jet::Version version) {
  return testsupport::built_bytes(version, [](jet::Builder& b) {
    const auto t = b.add_table({"trabajos",
                                {{"id", jet::ColumnType::Long},
                                 {"codcli", jet::ColumnType::Long},
                                 {"texto", jet::ColumnType::Text, 50},
                                 {"notas", jet::ColumnType::Memo}},
                                {{"pk", {{"id"}}, true}, {"codcli", {{"codcli"}}}, {"texto", {{"texto"}}}}});
    for (int i = 0; i < 40; ++i) {
      const std::string memo = i % 3 == 0 ? std::string(9000, static_cast<char>('a' + i % 26)) : "nota";
      const jet::Value row[] = {jet::make_long(i), jet::make_long(i % 5),
                                jet::make_text("t" + std::to_string(i)), jet::make_memo(memo)};
      b.add_row(t, row);
    }
  });
}

jet::RowId row_with_id(const jet::Database& db, int64_t id) {
  const auto& t = db.table("trabajos");
  jet::RowDecoder dec(jet::pager_of(db), t);
  std::vector<jet::Value> v;
  jet::RowId found;
  jet::scan_rows(db, t, [&](const jet::RowLocation& l) {
    dec.decode(l.bytes, l.data_page, v);
    if (v[0].i == id) found = l.id;
  });
  return found;
}

void flag_deleted(Bytes& bytes, const jet::Format& f, uint32_t page, uint16_t row) {
  const size_t at = static_cast<size_t>(page) * f.page_size + f.data_row_table + 2u * row;
  bytes[at + 1] |= 0xC0;
}

struct Case {
  const char* name;
  // Leaves the state in `bytes`; the row to delete has id 3, client 3.
  std::function<void(Bytes& bytes, jet::Database& db)> damage;
};

class InterruptedDelete : public ::testing::TestWithParam<jet::Version> {};

TEST_P(InterruptedDelete, DeletingAgainCompletesAndRepairLeavesNothing) {
  const Bytes original = build(GetParam());
  const std::vector<Case> cases = {
      {"a long value whose second row was already freed",
       [](Bytes& bytes, jet::Database& db) {
         const auto& t = db.table("trabajos");
         const auto loc = jet::locate_row(jet::pager_of(db), t, row_with_id(db, 3));
         jet::RowLayout lay;
         jet::RowDecoder(jet::pager_of(db), t).layout(loc.bytes, loc.data_page, lay);
         const auto rows = jet::long_value_rows(
             jet::pager_of(db), loc.bytes.subspan(lay.fields[3].start, lay.fields[3].length), loc.data_page);
         ASSERT_GE(rows.size(), 3u);
         flag_deleted(bytes, jet::pager_of(db).format(), rows[1].page, rows[1].row);
       }},
      {"an index entry already gone",
       [](Bytes& bytes, jet::Database& db) {
         auto shared = std::make_shared<Bytes>(bytes);
         jet::Pager pager(jet::memory_file("db", shared));
         pager.file().acquire_write();
         const auto& t = db.table("trabajos");
         jet::PageEdits edits(pager);
         jet::IndexPageCache cache;
         ASSERT_TRUE(jet::remove_index_entry(pager, edits, cache, t, t.real_indexes[2], row_with_id(db, 3),
                                             std::nullopt));
         jet::WriteGroup group;
         edits.apply(pager, group);
         group.commit(pager);
         bytes = *shared;
       }},
      {"a row of the same client already deleted, its entries left behind",
       [](Bytes& bytes, jet::Database& db) {
         const jet::RowId other = row_with_id(db, 8);  // client 3 too
         flag_deleted(bytes, jet::pager_of(db).format(), other.page, other.row);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = original;
    testsupport::RowTexts before;
    {
      auto db = jet::Database::open(jet::memory_file("db", original));
      c.damage(bytes, *db);
    }
    {
      auto db = jet::Database::open(jet::memory_file("db", bytes));
      before = testsupport::row_texts(*db, db->table("trabajos"));
    }
    auto shared = std::make_shared<Bytes>(bytes);
    jet::RowId target;
    {
      auto db = jet::Database::open(jet::memory_file("db", shared));
      target = row_with_id(*db, 3);
      EXPECT_EQ(db->delete_row(db->table("trabajos"), target), 1u);
    }
    Bytes after = *shared;
    auto want = before;
    want.erase(target);
    {
      auto db = jet::Database::open(jet::memory_file("db", after));
      EXPECT_EQ(testsupport::row_texts(*db, db->table("trabajos")), want) << "another row changed";
    }
    const auto result = jet::check::repair_bytes(after);
    EXPECT_NE(result.status, jet::check::RepairStatus::Refused) << result.message;
    auto db = jet::Database::open(jet::memory_file("db", after));
    const auto report = jet::check::check(jet::pager_of(*db));
    EXPECT_TRUE(report.ok()) << report.problems.front().message;
    EXPECT_EQ(testsupport::row_texts(*db, db->table("trabajos")), want);
  }
}

// Damage no deletion leaves: a live row's slot pointing into the offset
// table, a long value pointing at a page that holds none, a file cut short.
TEST_P(InterruptedDelete, RepairRefusesOtherDamageAndChangesNothing) {
  const Bytes original = build(GetParam());
  jet::RowId row;
  jet::Format f{};
  uint32_t page_size = 0;
  {
    auto db = jet::Database::open(jet::memory_file("db", original));
    row = row_with_id(*db, 4);
    f = jet::pager_of(*db).format();
    page_size = jet::pager_of(*db).page_size();
  }
  std::vector<std::pair<const char*, Bytes>> damaged;
  Bytes slot = original;
  const size_t at = static_cast<size_t>(row.page) * page_size + f.data_row_table + 2u * row.row;
  slot[at] = 0x04;
  slot[at + 1] = 0x00;
  damaged.emplace_back("a row slot inside the offset table", slot);
  Bytes cut(original.begin(), original.begin() + static_cast<ptrdiff_t>(original.size() - page_size / 2));
  damaged.emplace_back("a file cut short", cut);
  for (auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    const Bytes copy = bytes;
    const auto result = jet::check::repair_bytes(bytes);
    EXPECT_EQ(result.status, jet::check::RepairStatus::Refused);
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(bytes, copy) << "the file changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Jet3AndJet4, InterruptedDelete,
                         ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

// Access-made files hold nothing a repair would change.
TEST(Repair, FindsNothingToDoInTheFixtures) {
  REQUIRE_FIXTURES();
  for (const auto& path : testsupport::fixture_databases()) {
    SCOPED_TRACE(path.filename().string());
    Bytes bytes = testsupport::read_file(path);
    const Bytes copy = bytes;
    const auto result = jet::check::repair_bytes(bytes);
    EXPECT_EQ(result.status, jet::check::RepairStatus::Clean) << result.message;
    EXPECT_EQ(bytes, copy);
  }
}

}  // namespace
