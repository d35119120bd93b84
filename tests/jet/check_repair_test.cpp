// The checker against keys we encode differently and rows changed in place,
// and the repair against those and against another program writing while
// it works: a key that differs from ours but stands where ours would is a
// note and is kept; a row whose key columns no longer match its entry is
// refused with the file unchanged; the repair's view of the file is the
// one it writes over. Also the shared corpus: its one damaged file is
// reported and put right, the healthy ones are left byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "jet/check/checker.h"
#include "jet/check/repair.h"
#include "jet/data/make_value.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/index/index_page.h"
#include "jet/rows/row_decoder.h"
#include "tests/support/built_db.h"
#include "tests/support/fixtures.h"
#include "tests/support/forwarding_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using jet::check::ProblemKind;
using jet::check::RepairStatus;

// trabajos(id, codcli, nombre): 30 rows, codcli = 1 + id % 5, nombre
// "trabajo 0NN" (no name the prefix of another); an index on each column.
Bytes build(jet::Version version) {
  return testsupport::built_bytes(version, [](jet::Builder& b) {
    const auto t =
        b.add_table({"trabajos",
                     {{"id", jet::ColumnType::Long},
                      {"codcli", jet::ColumnType::Long},
                      {"nombre", jet::ColumnType::Text, 40}},
                     {{"pk", {{"id"}}, true}, {"codcli", {{"codcli"}}}, {"nombre", {{"nombre"}}}}});
    for (int j = 1; j <= 30; ++j) {
      std::string name = "trabajo 0" + std::string(j < 10 ? "0" : "") + std::to_string(j);
      const jet::Value row[] = {jet::make_long(j), jet::make_long(1 + j % 5), jet::make_text(name)};
      b.add_row(t, row);
    }
  });
}

struct Db {
  explicit Db(const Bytes& bytes) : db(jet::Database::open(jet::memory_file("db", bytes))) {}
  const jet::TableDef& table() const { return db->table("trabajos"); }
  const jet::Format& f() const { return jet::pager_of(*db).format(); }
  const jet::RealIndex& index(const std::string& name) const {
    for (const jet::LogicalIndex& l : table().logical_indexes)
      if (l.name == name)
        for (const jet::RealIndex& r : table().real_indexes)
          if (r.number == l.real_index) return r;
    throw std::runtime_error("no index " + name);
  }
  // The row whose id is `id`.
  jet::RowId row(int64_t id) const {
    jet::RowDecoder dec(jet::pager_of(*db), table());
    std::vector<jet::Value> v;
    jet::RowId found{};
    jet::scan_rows(*db, table(), [&](const jet::RowLocation& l) {
      dec.decode(l.bytes, l.data_page, v);
      if (v[0].i == id) found = l.id;
    });
    return found;
  }
  // The file offset of column `column`'s bytes in row `id`.
  size_t field_offset(jet::RowId id, size_t column) const {
    const jet::RowLocation loc = jet::locate_row(jet::pager_of(*db), table(), id);
    jet::RowDecoder dec(jet::pager_of(*db), table());
    jet::RowLayout layout;
    dec.layout(loc.bytes, loc.data_page, layout);
    return static_cast<size_t>(loc.data_page) * f().page_size +
           static_cast<size_t>(loc.bytes.data() - loc.page->data()) + layout.fields[column].start;
  }
  std::unique_ptr<jet::Database> db;
};

// Rewrites the root leaf of index `name` in `bytes` with its entries passed
// through `edit`.
void edit_root_leaf(Bytes& bytes, const std::string& name,
                    const std::function<void(std::vector<jet::IndexEntry>&)>& edit) {
  Db db(bytes);
  const jet::RealIndex& idx = db.index(name);
  jet::IndexPage leaf = jet::IndexPage::read(jet::pager_of(*db.db), idx.root);
  ASSERT_TRUE(leaf.leaf());
  std::vector<jet::IndexEntry> es = leaf.entries();
  edit(es);
  const size_t size = db.f().page_size;
  jet::write_index_page(db.f(), std::span<uint8_t>(bytes.data() + idx.root * size, size), leaf.header(), es,
                        jet::choose_prefix(db.f(), es, false));
}

// The stored key of row `row`'s entry in index `name`.
Bytes stored_key(const Bytes& bytes, const std::string& name, jet::RowId row) {
  Db db(bytes);
  jet::IndexPage leaf = jet::IndexPage::read(jet::pager_of(*db.db), db.index(name).root);
  for (const jet::IndexEntry& e : leaf.entries())
    if (e.row == row) return e.key;
  return {};
}

// Gives key bytes to row `row`'s entry in "nombre" that are not ours but
// sort where ours do: one more byte at the end, as Access's keys for some
// characters carry. Returns the new key.
Bytes give_unfamiliar_key(Bytes& bytes, jet::RowId row) {
  Bytes key;
  edit_root_leaf(bytes, "nombre", [&](std::vector<jet::IndexEntry>& es) {
    for (jet::IndexEntry& e : es)
      if (e.row == row) {
        e.key.push_back(0x01);
        key = e.key;
      }
  });
  return key;
}

void put32(Bytes& bytes, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) bytes[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

// Raises the table's row count by one: what a deletion cut off before it
// lowered the count leaves.
void count_one_too_many(Bytes& bytes) {
  Db db(bytes);
  put32(bytes, static_cast<size_t>(db.table().page) * db.f().page_size + db.f().tdef_row_count,
        db.table().row_count + 1);
}

// Takes the entry of `row` out of index `name`: what a deletion cut off
// after it wrote that index leaves (for the row it was deleting).
void drop_entry(Bytes& bytes, const std::string& name, jet::RowId row) {
  edit_root_leaf(bytes, name, [&](std::vector<jet::IndexEntry>& es) {
    std::erase_if(es, [&](const jet::IndexEntry& e) { return e.row == row; });
  });
}

jet::check::Report check(const Bytes& bytes) {
  jet::Pager pager(jet::memory_file("db", bytes));
  return jet::check::check(pager);
}

std::string lines(const jet::check::Report& r) {
  std::string s;
  for (const auto& p : r.problems) s += p.message + "\n";
  return s;
}

class CheckRepair : public ::testing::TestWithParam<jet::Version> {};

TEST_P(CheckRepair, AKeyWeEncodeDifferentlyWhereItBelongsIsANoteAndIsLeftAlone) {
  Bytes bytes = build(GetParam());
  const jet::RowId row = Db(bytes).row(10);
  give_unfamiliar_key(bytes, row);
  const auto report = check(bytes);
  EXPECT_TRUE(report.ok()) << lines(report);
  ASSERT_EQ(report.notes.size(), 1u);
  EXPECT_EQ(report.notes[0].row, row);
  EXPECT_NE(report.notes[0].message.find("'trabajo 010'"), std::string::npos) << report.notes[0].message;

  Bytes repaired = bytes;
  const auto result = jet::check::repair_bytes(repaired);
  EXPECT_EQ(result.status, RepairStatus::Clean) << result.message;
  EXPECT_TRUE(repaired == bytes) << "the repair rewrote a healthy index";
}

TEST_P(CheckRepair, ARebuiltIndexKeepsTheStoredKeysOfItsRows) {
  Bytes bytes = build(GetParam());
  const jet::RowId row = Db(bytes).row(10);
  const Bytes key = give_unfamiliar_key(bytes, row);
  drop_entry(bytes, "nombre", Db(bytes).row(20));
  count_one_too_many(bytes);
  const auto before = check(bytes);
  ASSERT_EQ(before.problems.size(), 2u) << lines(before);

  const auto result = jet::check::repair_bytes(bytes);
  ASSERT_EQ(result.status, RepairStatus::Repaired) << result.message;
  const auto after = check(bytes);
  EXPECT_TRUE(after.ok()) << lines(after);
  EXPECT_EQ(stored_key(bytes, "nombre", row), key) << "the rebuild put our key in place of the stored one";
  EXPECT_EQ(after.notes.size(), 1u);
}

TEST_P(CheckRepair, ARowWhoseKeyColumnChangedInPlaceIsRefusedAndTheFileKept) {
  // Beside it, what alone would be repaired as a cut-off deletion's.
  enum class Beside { Nothing, CountHigh, ItsDeletionCutOff };
  const struct {
    const char* what;
    size_t column;
    uint32_t value;
    Beside beside;
  } cases[] = {
      {"the id, to a fresh value", 0, 1000, Beside::Nothing},
      {"the client", 1, 4, Beside::Nothing},
      {"the id, beside a row count one too high", 0, 1000, Beside::CountHigh},
      // A deletion of that very row cut off after one index page (its entry
      // in "nombre" gone): the row's other entries stand on pages the
      // deletion never wrote, so they still say what the row held.
      {"the client, beside a cut-off deletion of the row", 1, 4, Beside::ItsDeletionCutOff},
      {"the id, beside a cut-off deletion of the row", 0, 1000, Beside::ItsDeletionCutOff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = build(GetParam());
    const jet::RowId row = Db(bytes).row(11);
    {
      Db db(bytes);
      // Row 11 has client 2, as rows 6 and 16 before and after it do.
      put32(bytes, db.field_offset(row, c.column), c.value);
    }
    if (c.beside == Beside::CountHigh) count_one_too_many(bytes);
    if (c.beside == Beside::ItsDeletionCutOff) drop_entry(bytes, "nombre", row);
    const auto report = check(bytes);
    ASSERT_TRUE(std::any_of(report.problems.begin(), report.problems.end(), [](const auto& p) {
      return p.kind == ProblemKind::KeyDisagrees;
    })) << lines(report);
    const Bytes kept = bytes;
    const auto result = jet::check::repair_bytes(bytes);
    EXPECT_EQ(result.status, RepairStatus::Refused);
    EXPECT_NE(result.message.find("changed in place"), std::string::npos) << result.message;
    EXPECT_TRUE(bytes == kept) << "a refused repair wrote";
  }
}

// A row count is a cut-off deletion's only when it stands above the live
// rows by no more than the rows the table's pages hold flagged deleted (a
// deletion flags its rows before it lowers the count); any other count is
// one left stale (below the live rows: rows added and the count not
// written after them, as Access leaves it), put right as such, not as a
// crash's. Each in turn on t(id, k), 300 rows, no index.
TEST_P(CheckRepair, ARowCountIsACutOffDeletionsOnlyAboveTheLiveRowsByRowsItTook) {
  const struct {
    const char* what;
    int deleted;     // rows deleted first, their count written
    int64_t offset;  // then the count set this far from the live rows
    bool crash;      // what a cut-off deletion leaves
  } cases[] = {
      {"a count of 0 with 300 live rows", 0, -300, false},
      {"a count one below the live rows", 0, -1, false},
      {"a count one above, no row deleted", 0, 1, false},
      {"a count one above, one row deleted", 1, 1, true},
      {"a count three above, three rows deleted", 3, 3, true},
      {"a count four above, three rows deleted", 3, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = std::make_shared<Bytes>(testsupport::built_bytes(GetParam(), [](jet::Builder& b) {
      const auto t = b.add_table({"t", {{"id", jet::ColumnType::Long}, {"k", jet::ColumnType::Long}}, {}});
      for (int i = 1; i <= 300; ++i) {
        const jet::Value row[] = {jet::make_long(i), jet::make_long(i % 10)};
        b.add_row(t, row);
      }
    }));
    if (c.deleted > 0) {
      auto db = jet::Database::open(jet::memory_file("db", bytes));
      std::vector<jet::RowId> rows;
      jet::scan_rows(*db, db->table("t"), [&](const jet::RowLocation& l) { rows.push_back(l.id); });
      for (int i = 0; i < c.deleted; ++i) db->delete_row(db->table("t"), rows[static_cast<size_t>(i * 7)]);
      db->end_writes();
    }
    uint32_t tdef = 0, page_size = 0, at = 0;
    {
      auto db = jet::Database::open(jet::memory_file("db", bytes));
      tdef = db->table("t").page;
      page_size = jet::pager_of(*db).page_size();
      at = static_cast<uint32_t>(jet::pager_of(*db).format().tdef_row_count);
    }
    put32(*bytes, static_cast<size_t>(tdef) * page_size + at,
          static_cast<uint32_t>(300 - c.deleted + c.offset));
    const auto report = check(*bytes);
    ASSERT_EQ(report.problems.size(), 1u) << lines(report);
    const jet::check::Problem& p = report.problems[0];
    ASSERT_EQ(p.kind, ProblemKind::RowCount);
    EXPECT_EQ(jet::check::crash_damage(p, report), c.crash);
    EXPECT_EQ(jet::check::stale_count(p), !c.crash);
    // Put right either way (nothing rests on a count), and said for what it is.
    const auto result = jet::check::repair_bytes(*bytes);
    ASSERT_EQ(result.status, RepairStatus::Repaired) << result.message;
    ASSERT_EQ(result.done.size(), 1u);
    EXPECT_EQ(result.done[0].find("left stale") != std::string::npos, !c.crash) << result.done[0];
    EXPECT_TRUE(check(*bytes).ok());
  }
}

// A deletion writes only the tables it reaches: a stale count of another
// table (0 with 300 live rows), which a lookup counted before, is left as
// it is, every byte of that table's definition with it; a deletion in that
// table itself corrects the count as it writes it.
TEST_P(CheckRepair, ADeletionLeavesAStaleCountOfATableItDoesNotReach) {
  auto bytes = std::make_shared<Bytes>(testsupport::built_bytes(GetParam(), [](jet::Builder& b) {
    const auto t = b.add_table({"t", {{"id", jet::ColumnType::Long}}, {{"pk", {{"id"}}, true}}});
    for (int i = 1; i <= 300; ++i) {
      const jet::Value row[] = {jet::make_long(i)};
      b.add_row(t, row);
    }
    const auto other = b.add_table({"other", {{"id", jet::ColumnType::Long}}, {{"pk", {{"id"}}, true}}});
    for (int i = 1; i <= 10; ++i) {
      const jet::Value row[] = {jet::make_long(i)};
      b.add_row(other, row);
    }
  }));
  uint32_t tdef = 0, page_size = 0;
  {
    auto db = jet::Database::open(jet::memory_file("db", bytes));
    tdef = db->table("t").page;
    page_size = jet::pager_of(*db).page_size();
    put32(*bytes, static_cast<size_t>(tdef) * page_size + jet::pager_of(*db).format().tdef_row_count, 0);
  }
  const auto definition = [&] {
    return Bytes(bytes->begin() + static_cast<ptrdiff_t>(tdef) * page_size,
                 bytes->begin() + static_cast<ptrdiff_t>(tdef + 1) * page_size);
  };
  const Bytes stale = definition();
  {
    auto db = jet::Database::open(jet::memory_file("db", bytes));
    db->set_write_release(jet::Database::WriteRelease::ByCaller);
    EXPECT_EQ(db->open_recordset("select * from t where id = 5")->size(), 1u);
    std::vector<jet::RowId> rows;
    jet::scan_rows(*db, db->table("other"), [&](const jet::RowLocation& l) { rows.push_back(l.id); });
    EXPECT_EQ(db->delete_row(db->table("other"), rows[3]), 1u);
    db->end_writes();
  }
  EXPECT_TRUE(definition() == stale) << "a deletion in another table rewrote the definition of 't'";
  EXPECT_EQ(Db(*bytes).db->table("t").row_count, 0u);
  {
    auto db = jet::Database::open(jet::memory_file("db", bytes));
    std::vector<jet::RowId> rows;
    jet::scan_rows(*db, db->table("t"), [&](const jet::RowLocation& l) { rows.push_back(l.id); });
    EXPECT_EQ(db->delete_row(db->table("t"), rows[7]), 1u);
    db->end_writes();
  }
  auto db = jet::Database::open(jet::memory_file("db", *bytes));
  EXPECT_EQ(db->table("t").row_count, 299u);
  const auto report = jet::check::check(jet::pager_of(*db));
  EXPECT_TRUE(report.ok()) << lines(report);
}

// A file whose first taking of write access lets another program write
// first: the moment a repair that planned before asking would lose.
class WriterInTheGap final : public testsupport::ForwardingFile {
 public:
  WriterInTheGap(std::unique_ptr<jet::File> inner, std::function<void()> other)
      : ForwardingFile(std::move(inner)), other_(std::move(other)) {}
  void acquire_write() override {
    if (other_) std::exchange(other_, nullptr)();
    ForwardingFile::acquire_write();
  }

 private:
  std::function<void()> other_;
};

TEST_P(CheckRepair, AnotherProgramsDeletionBeforeWriteAccessIsNotOverwritten) {
  auto bytes = std::make_shared<Bytes>(build(GetParam()));
  const jet::RowId gone = Db(*bytes).row(12);
  drop_entry(*bytes, "codcli", Db(*bytes).row(20));
  count_one_too_many(*bytes);
  ASSERT_EQ(check(*bytes).problems.size(), 2u);

  auto other = [&] {
    auto db = jet::Database::open(jet::memory_file("other", bytes));
    ASSERT_EQ(db->delete_row(db->table("trabajos"), gone), 1u);
    db->end_writes();
  };
  // The other program's deletion puts the damage right before it writes
  // (an engine of ours does), so the repair may find nothing left to do;
  // one that planned before taking write access would write its plan over
  // that deletion.
  const auto result =
      jet::check::repair(std::make_unique<WriterInTheGap>(jet::memory_file("db", bytes), other));
  ASSERT_NE(result.status, RepairStatus::Refused) << result.message;
  const auto after = check(*bytes);
  EXPECT_TRUE(after.ok()) << lines(after);
  Db db(*bytes);
  EXPECT_EQ(db.table().row_count, 29u);
  EXPECT_EQ(db.row(12), jet::RowId{}) << "the deleted row came back";
}

// What a deletion cut off by a crash leaves (a row whose codcli entry went
// out, its deletion not, and the count of a deletion whose rows went out
// but not the count) is put right by the engine itself: before the next
// deletion writes, or at end_writes when a lookup found the index short and
// there was nothing to delete. Until then a lookup does not trust the index.
TEST_P(CheckRepair, WhatACutOffDeletionLeftIsPutRightBeforeTheNextWrites) {
  for (const bool deletes : {true, false}) {
    SCOPED_TRACE(deletes ? "then a deletion" : "a lookup alone");
    auto bytes = std::make_shared<Bytes>(build(GetParam()));
    drop_entry(*bytes, "codcli", Db(*bytes).row(20));
    count_one_too_many(*bytes);
    ASSERT_EQ(check(*bytes).problems.size(), 2u);
    {
      auto db = jet::Database::open(jet::memory_file("db", bytes));
      db->set_write_release(jet::Database::WriteRelease::ByCaller);
      // Client 1: ids 5, 10, ..., 30, row 20 among them although its entry
      // is gone.
      EXPECT_EQ(db->open_recordset("select * from trabajos where codcli = 1")->size(), 6u);
      if (deletes) {
        EXPECT_EQ(db->delete_row(db->table("trabajos"), Db(*bytes).row(7)), 1u);
      }
      db->end_writes();
      EXPECT_EQ(db->open_recordset("select * from trabajos where codcli = 1")->size(), 6u);
    }
    const auto after = check(*bytes);
    EXPECT_TRUE(after.ok()) << lines(after);
    EXPECT_EQ(Db(*bytes).table().row_count, deletes ? 29u : 30u);
  }
}

// Row 11's client changed in place, beside a deletion cut off after one
// index page: of another row, or of row 11 itself (the entries it kept, on
// pages that deletion never wrote, still hold its old client).
TEST_P(CheckRepair, ADeletionBesideDamageNoCrashLeavesIsRefusedAndTheFileKept) {
  const struct {
    const char* what;
    const char* index;  // the index page the cut-off deletion wrote
    int64_t cut_off;    // the id of the row it was deleting
  } cases[] = {
      {"another row's deletion cut off", "codcli", 20},
      {"its own deletion cut off", "nombre", 11},
      {"its own deletion cut off after its primary key", "pk", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = std::make_shared<Bytes>(build(GetParam()));
    {
      Db db(*bytes);
      put32(*bytes, db.field_offset(db.row(11), 1), 4);  // row 11's client changed in place
    }
    drop_entry(*bytes, c.index, Db(*bytes).row(c.cut_off));
    const Bytes kept = *bytes;
    auto db = jet::Database::open(jet::memory_file("db", bytes));
    try {
      db->delete_row(db->table("trabajos"), Db(kept).row(7));
      ADD_FAILURE() << "the deletion went ahead";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), jet::ErrorCode::Corrupt);
      EXPECT_NE(e.detail().find("changed in place"), std::string::npos) << e.detail();
    }
    db->end_writes();
    db.reset();
    EXPECT_TRUE(*bytes == kept) << "a refused deletion wrote";
  }
}

// A relationship that a deletion from trabajos follows names a table the
// file lacks, beside what a cut-off deletion left (which alone would be
// put right): the deletion is refused before the repair writes anything.
TEST_P(CheckRepair, ADeletionRefusedForAMissingTableWritesNoRepairFirst) {
  const jet::Version v = GetParam();
  auto bytes = std::make_shared<Bytes>(testsupport::built_bytes(v, [](jet::Builder& b) {
    const auto t = b.add_table({"trabajos", {{"id", jet::ColumnType::Long}}, {{"pk", {{"id"}}, true}}});
    const auto h = b.add_table({"hijos", {{"trabajo", jet::ColumnType::Long}}, {}});
    b.add_relationship({.name = "rel",
                        .table = "hijos",
                        .columns = {"trabajo"},
                        .referenced_table = "trabajos",
                        .referenced_columns = {"id"}});
    for (int j = 1; j <= 30; ++j) {
      const jet::Value row[] = {jet::make_long(j)};
      b.add_row(t, row);
    }
    const jet::Value child[] = {jet::make_long(3)};
    b.add_row(h, child);
  }));
  jet::RowId row7;
  {
    Db db(*bytes);
    jet::RowDecoder dec(jet::pager_of(*db.db), db.table());
    std::vector<jet::Value> values;
    jet::scan_rows(*db.db, db.table(), [&](const jet::RowLocation& l) {
      dec.decode(l.bytes, l.data_page, values);
      if (values[0].i == 7) row7 = l.id;
    });
    // The relationship's side "hijos" renamed where MSysRelationships holds it.
    const jet::Format& f = db.f();
    const uint32_t rels = db.db->table("MSysRelationships").page;
    const std::string from =
        v == jet::Version::Jet3 ? std::string("hijos") : std::string("h\0i\0j\0o\0s\0", 10);
    std::string to = from;
    to[to.size() - (v == jet::Version::Jet3 ? 1 : 2)] = 'z';
    size_t patched = 0;
    for (size_t page = 1; page * f.page_size < bytes->size(); ++page) {
      uint8_t* p = bytes->data() + page * f.page_size;
      if (p[0] != 0x01 || jet::u32(jet::Bytes(p, f.page_size), f.data_owner) != rels) continue;
      for (uint8_t *at = p;
           (at = std::search(at, p + f.page_size, from.begin(), from.end(),
                             [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); })) !=
           p + f.page_size;
           ++patched)
        std::copy(to.begin(), to.end(), at);
    }
    ASSERT_GT(patched, 0u) << "the relationship's table name was not found";
  }
  count_one_too_many(*bytes);
  const Bytes kept = *bytes;
  auto db = jet::Database::open(jet::memory_file("db", bytes));
  try {
    db->delete_row(db->table("trabajos"), row7);
    ADD_FAILURE() << "the deletion went ahead";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), jet::ErrorCode::NotFound) << e.what();
    EXPECT_NE(e.detail().find("hijoz"), std::string::npos) << e.detail();
  }
  db->end_writes();
  db.reset();
  EXPECT_TRUE(*bytes == kept) << "a refused deletion wrote";
}

INSTANTIATE_TEST_SUITE_P(Jet3AndJet4, CheckRepair, ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

std::filesystem::path corpus(const char* name) {
  const auto dir = testsupport::fixtures_dir();
  if (dir.empty()) return {};
  const auto path = dir.parent_path() / "corpus" / name;
  return std::filesystem::exists(path) ? path : std::filesystem::path();
}

// Its definition of "Doc" counts 8 rows where 9 are live, as found.
TEST(CheckRepairCorpus, TheStaleCountIsTheOneProblemAndIsPutRight) {
  const auto path = corpus("pppi_db1.mdb");
  if (path.empty()) GTEST_SKIP() << "no shared corpus";
  const auto report = jet::check::check_file(path);
  ASSERT_EQ(report.problems.size(), 1u) << lines(report);
  EXPECT_EQ(report.problems[0].kind, ProblemKind::RowCount);
  EXPECT_EQ(report.problems[0].where.table, "Doc");
  EXPECT_NE(report.problems[0].message.find("counts 8 rows, 9 live rows found"), std::string::npos);

  testsupport::TempDir dir;
  const auto copy = dir.path() / "pppi_db1.mdb";
  testsupport::copy_writable(path, copy);
  const auto result = jet::check::repair_file(copy);
  ASSERT_EQ(result.status, RepairStatus::Repaired) << result.message;
  EXPECT_TRUE(jet::check::check_file(copy).ok());
  // Only the count changed: four bytes of the table's definition at most.
  const Bytes was = testsupport::read_file(path), now = testsupport::read_file(copy);
  ASSERT_EQ(was.size(), now.size());
  size_t changed = 0;
  for (size_t i = 0; i < was.size(); ++i) changed += was[i] != now[i];
  EXPECT_GE(changed, 1u);
  EXPECT_LE(changed, 4u);
}

// A deletion reaches its table and those its relationships reach: one in
// "Journal SCHORPP" (tied to "D_Naprymy") leaves Doc's stale count as
// Access left it, every byte of Doc's definition with it; one in Doc itself
// corrects that count as it writes it.
TEST(CheckRepairCorpus, ADeletionRewritesOnlyTheTablesItReaches) {
  const auto path = corpus("pppi_db1.mdb");
  if (path.empty()) GTEST_SKIP() << "no shared corpus";
  for (const char* table : {"Journal SCHORPP", "Doc"}) {
    SCOPED_TRACE(std::string("a deletion in ") + table);
    testsupport::TempDir dir;
    const auto copy = dir.path() / "pppi_db1.mdb";
    testsupport::copy_writable(path, copy);
    uint32_t doc_page = 0, page_size = 0;
    {
      auto db = jet::Database::open(copy, jet::OpenMode::SharedUpdate);
      doc_page = db->table("Doc").page;
      page_size = jet::pager_of(*db).page_size();
      jet::RowId first{};
      jet::scan_rows(*db, db->table(table), [&](const jet::RowLocation& l) {
        if (first == jet::RowId{}) first = l.id;
      });
      ASSERT_EQ(db->delete_row(db->table(table), first), 1u);
      db->end_writes();
    }
    const Bytes was = testsupport::read_file(path), now = testsupport::read_file(copy);
    const auto doc_def = [&](const Bytes& b) {
      return Bytes(b.begin() + static_cast<ptrdiff_t>(doc_page) * page_size,
                   b.begin() + static_cast<ptrdiff_t>(doc_page + 1) * page_size);
    };
    const auto report = jet::check::check_file(copy);
    auto db = jet::Database::open(copy);
    if (std::string(table) == "Doc") {
      EXPECT_TRUE(report.ok()) << lines(report);
      EXPECT_EQ(db->table("Doc").row_count, 8u) << "9 live rows, one deleted";
    } else {
      EXPECT_TRUE(doc_def(now) == doc_def(was)) << "the deletion rewrote Doc's definition";
      EXPECT_EQ(db->table("Doc").row_count, 8u);
      ASSERT_EQ(report.problems.size(), 1u) << lines(report);
      EXPECT_EQ(report.problems[0].where.table, "Doc");
    }
  }
}

TEST(CheckRepairCorpus, HealthyFilesAreLeftByteForByte) {
  std::vector<std::filesystem::path> files = testsupport::fixture_databases();
  for (const char* name : {"kbfakt_Northwind.mdb", "mdbtestdata_nwind.mdb", "psc_smozgur_data.mdb"})
    if (auto p = corpus(name); !p.empty()) files.push_back(p);
  if (files.empty()) GTEST_SKIP() << "no shared fixtures or corpus";
  testsupport::TempDir dir;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto report = jet::check::check_file(path);
    if (!report.ok()) continue;  // not a healthy file (the fixtures' own test names any)
    const auto copy = dir.path() / path.filename();
    testsupport::copy_writable(path, copy);
    const auto result = jet::check::repair_file(copy);
    EXPECT_EQ(result.status, RepairStatus::Clean) << result.message;
    EXPECT_TRUE(testsupport::read_file(copy) == testsupport::read_file(path)) << "the repair changed a byte";
  }
}

}  // namespace
