// Deleting from files whose structures were already damaged: the deletion
// must not spread the damage. A row whose long value is cross-linked into
// another row's chain leaves that row's value whole; an index that holds a
// stray copy of a row's entry loses every copy with the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "jet/builder/builder.h"
#include "jet/check/checker.h"
#include "jet/data/data_page.h"
#include "jet/data/long_value.h"
#include "jet/data/make_value.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/index/index_cursor.h"
#include "jet/index/index_page.h"
#include "jet/query/delete_statement.h"
#include "jet/rows/row_decoder.h"
#include "tests/support/built_db.h"
#include "tests/support/fixtures.h"

namespace {

using jet::Version;

constexpr int kRows = 30;
constexpr int kLongA = 3, kLongB = 8;  // rows whose values are chains

std::string value_of(int n, size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s.push_back(static_cast<char>(i * 7 + static_cast<size_t>(n)));
  return s;
}

// Table "t": n (indexed), nota (OLE). Rows kLongA and kLongB hold values of
// several LVAL rows; the others a value of one LVAL row, or one inline.
size_t value_size(int n, Version v) {
  if (n == kLongA || n == kLongB) return v == Version::Jet3 ? 7000 : 13000;
  return n % 2 ? 300 : 20;
}

std::shared_ptr<std::vector<uint8_t>> build(Version v) {
  return std::make_shared<std::vector<uint8_t>>(testsupport::built_bytes(v, [&](jet::Builder& b) {
    jet::TableDesign t;
    t.name = "t";
    t.columns = {{"n", jet::ColumnType::Long}, {"nota", jet::ColumnType::Ole}};
    t.indexes = {{"n_idx", {{"n"}}}};
    const auto id = b.add_table(t);
    for (int n = 1; n <= kRows; ++n) {
      const jet::Value row[] = {jet::make_long(n), jet::make_ole(value_of(n, value_size(n, v)))};
      b.add_row(id, row);
    }
  }));
}

struct Row {
  jet::RowId id;
  uint32_t data_page = 0;  // where the row's bytes are
  std::string ref;         // the value's 12-byte reference as stored in the row
  std::string value;
};

std::map<int, Row> rows_by_n(const jet::Database& db) {
  const auto& t = db.table("t");
  std::map<int, Row> out;
  jet::RowDecoder dec(jet::pager_of(db), t);
  jet::scan_rows(db, t, [&](const jet::RowLocation& loc) {
    jet::RowLayout lay;
    dec.layout(loc.bytes, loc.data_page, lay);
    Row r;
    r.id = loc.id;
    r.data_page = loc.data_page;
    const auto field = loc.bytes.subspan(lay.fields[1].start, lay.fields[1].length);
    r.ref.assign(field.begin(), field.begin() + static_cast<ptrdiff_t>(std::min<size_t>(12, field.size())));
    r.value = dec.value(loc.bytes, lay, 1, loc.data_page).s;
    out[static_cast<int>(dec.value(loc.bytes, lay, 0, loc.data_page).i)] = r;
  });
  return out;
}

std::vector<jet::RowPointer> lval_rows(const jet::Database& db, const std::string& ref, uint32_t page) {
  const auto* p = reinterpret_cast<const uint8_t*>(ref.data());
  return jet::long_value_rows(jet::pager_of(db), jet::Bytes(p, ref.size()), page);
}

// Replaces, within page `page` of the file, the bytes `from` by `to`.
void patch(std::vector<uint8_t>& file, const jet::Format& f, uint32_t page, const std::string& from,
           const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  auto begin = file.begin() + static_cast<ptrdiff_t>(page) * f.page_size;
  auto at = std::search(begin, begin + f.page_size, from.begin(), from.end(),
                        [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
  ASSERT_NE(at, begin + f.page_size) << "bytes not found on page " << page;
  std::transform(to.begin(), to.end(), at, [](char c) { return static_cast<uint8_t>(c); });
}

bool slot_deleted(const jet::Database& db, jet::RowPointer r) {
  const jet::Format& f = jet::pager_of(db).format();
  const auto page = jet::pager_of(db).read(r.page);
  const jet::Bytes b(*page);
  return (jet::u16(b, f.data_row_table + 2u * r.row) & 0x8000) != 0;
}

class DamagedBeforeDelete : public ::testing::TestWithParam<Version> {};

// Table "t": n (indexed) = 1..rows; 2,000 rows need more than one leaf.
constexpr int kMany = 2000;
std::shared_ptr<std::vector<uint8_t>> build_numbers(Version v, int rows) {
  return std::make_shared<std::vector<uint8_t>>(testsupport::built_bytes(v, [&](jet::Builder& b) {
    jet::TableDesign t;
    t.name = "t";
    t.columns = {{"n", jet::ColumnType::Long}};
    t.indexes = {{"n_idx", {{"n"}}}};
    const auto id = b.add_table(t);
    for (int n = 1; n <= rows; ++n) {
      const jet::Value row[] = {jet::make_long(n)};
      b.add_row(id, row);
    }
  }));
}

// Row kLongA's value is made to use rows of kLongB's chain: all of it, or
// its chain from the second row on. Deleting kLongA leaves kLongB's value
// whole; deleting kLongB afterwards, in the same run, frees its chain.
TEST_P(DamagedBeforeDelete, CrossLinkedLongValueFreesOnlyItsOwnRows) {
  const Version v = GetParam();
  const auto original = build(v);
  for (const bool whole_chain : {true, false}) {
    SCOPED_TRACE(whole_chain ? "the other chain whole" : "the other chain's tail");
    auto bytes = std::make_shared<std::vector<uint8_t>>(*original);
    std::map<int, Row> before;
    std::vector<jet::RowPointer> chain_b;
    {
      auto db = jet::Database::open(jet::memory_file("t.mdb", bytes));
      before = rows_by_n(*db);
      const Row& a = before.at(kLongA);
      const Row& b = before.at(kLongB);
      chain_b = lval_rows(*db, b.ref, b.data_page);
      ASSERT_GE(chain_b.size(), 3u);
      std::string ref = b.ref;
      if (!whole_chain) {
        // Length less the first row's data, kind "chain", the second row.
        const jet::RowRef first = jet::read_row(jet::pager_of(*db), chain_b[0], "long value");
        const uint32_t length = static_cast<uint32_t>(b.value.size() - (first.bytes.size() - 4));
        const uint32_t at = (chain_b[1].page << 8) | chain_b[1].row;
        for (int k = 0; k < 4; ++k) {
          ref[static_cast<size_t>(k)] = static_cast<char>(length >> (8 * k));
          ref[static_cast<size_t>(4 + k)] = static_cast<char>(at >> (8 * k));
          ref[static_cast<size_t>(8 + k)] = 0;
        }
        chain_b.erase(chain_b.begin());
      }
      patch(*bytes, jet::pager_of(*db).format(), a.data_page, a.ref, ref);
    }
    auto db = jet::Database::open(jet::memory_file("t.mdb", bytes));
    {
      const auto report = jet::check::check(jet::pager_of(*db));
      ASSERT_TRUE(std::any_of(report.problems.begin(), report.problems.end(),
                              [](const jet::check::Problem& p) {
                                return p.message.find("shares long-value row") != std::string::npos;
                              }))
          << "the damage was not made";
    }
    const auto& t = db->table("t");
    EXPECT_EQ(db->delete_row(t, before.at(kLongA).id), 1u);
    auto after = rows_by_n(*db);
    EXPECT_EQ(after.count(kLongA), 0u);
    ASSERT_EQ(after.count(kLongB), 1u);
    EXPECT_EQ(after.at(kLongB).value, before.at(kLongB).value) << "the other row's value lost rows";
    for (const auto& r : chain_b) EXPECT_FALSE(slot_deleted(*db, r)) << "freed a row the other value uses";
    EXPECT_TRUE(jet::check::check(jet::pager_of(*db)).ok()) << "the deletion left damage";

    EXPECT_EQ(db->delete_row(t, before.at(kLongB).id), 1u);
    for (const auto& r : chain_b) EXPECT_TRUE(slot_deleted(*db, r)) << "kept a row nobody uses any more";
    db->end_writes();
    EXPECT_TRUE(jet::check::check(jet::pager_of(*db)).ok());
    EXPECT_EQ(rows_by_n(*db).size(), static_cast<size_t>(kRows - 2));
  }
}

// The index holds the entry of one row twice, and misses another row's
// entry: the copy out of order in the place of the missing entry, or in
// order beside the original. Deleting both rows, in either order, leaves no
// entry pointing at a deleted row.
TEST_P(DamagedBeforeDelete, StrayIndexEntryGoesWithItsRow) {
  const Version v = GetParam();
  const auto original = build(v);
  constexpr int kCopied = 5, kMissing = 15;
  for (const int variant : {0, 1, 2, 3}) {
    const bool copied_first = variant % 2 == 0, in_order = variant >= 2;
    SCOPED_TRACE(copied_first ? "the copied row first" : "the row without an entry first");
    SCOPED_TRACE(in_order ? "the copy beside the original" : "the copy in the missing entry's place");
    auto bytes = std::make_shared<std::vector<uint8_t>>(*original);
    std::map<int, Row> before;
    {
      auto db = jet::Database::open(jet::memory_file("t.mdb", bytes));
      before = rows_by_n(*db);
      const auto& t = db->table("t");
      ASSERT_EQ(t.real_indexes.size(), 1u);
      const jet::RealIndex& idx = t.real_indexes[0];
      const jet::IndexPage leaf = jet::IndexPage::read(jet::pager_of(*db), idx.root);
      ASSERT_TRUE(leaf.leaf()) << "the index should fit one page";
      std::vector<jet::IndexEntry> es = leaf.entries();
      auto pos = [&](int n) {
        const auto it = std::find_if(es.begin(), es.end(),
                                     [&](const jet::IndexEntry& e) { return e.row == before.at(n).id; });
        EXPECT_NE(it, es.end());
        return static_cast<size_t>(it - es.begin());
      };
      if (in_order) {
        const jet::IndexEntry copy = es[pos(kCopied)];
        es.erase(es.begin() + static_cast<ptrdiff_t>(pos(kMissing)));
        es.insert(es.begin() + static_cast<ptrdiff_t>(pos(kCopied)), copy);
      } else {
        es[pos(kMissing)] = es[pos(kCopied)];
      }
      const jet::Format& f = jet::pager_of(*db).format();
      jet::write_index_page(
          f, std::span<uint8_t>(bytes->data() + static_cast<size_t>(idx.root) * f.page_size, f.page_size),
          leaf.header(), es, jet::choose_prefix(f, es, false));
    }
    auto db = jet::Database::open(jet::memory_file("t.mdb", bytes));
    const auto& t = db->table("t");
    {
      size_t copies = 0;
      jet::IndexCursor c(jet::pager_of(*db), t, t.real_indexes[0]);
      c.seek_first();
      while (c.next()) copies += c.current().row == before.at(kCopied).id;
      ASSERT_EQ(copies, 2u) << "the damage was not made";
    }
    const int order[2] = {copied_first ? kCopied : kMissing, copied_first ? kMissing : kCopied};
    for (int n : order) EXPECT_EQ(db->delete_row(t, before.at(n).id), 1u) << "row " << n;
    db->end_writes();

    std::set<jet::RowId> live, listed;
    jet::scan_rows(*db, t, [&](const jet::RowLocation& l) { live.insert(l.id); });
    jet::IndexCursor c(jet::pager_of(*db), t, t.real_indexes[0]);
    c.seek_first();
    std::optional<jet::IndexEntry> prev;
    while (c.next()) {
      const auto& e = c.current();
      EXPECT_TRUE(live.count(e.row)) << "an entry points at a deleted row";
      EXPECT_TRUE(listed.insert(e.row).second) << "a row is listed twice";
      if (prev) {
        EXPECT_TRUE(jet::compare_entries(*prev, e) < 0) << "entries out of order";
      }
      prev = e;
    }
    EXPECT_EQ(listed, live);
    EXPECT_EQ(live.size(), static_cast<size_t>(kRows - 2));
  }
}

// An index root that is a node carries sibling links nobody reads while it
// is one. Once every row is gone the root becomes an empty leaf, and a leaf's
// links are the chain readers walk: the ones it had as a node must not
// survive, whatever they held.
TEST_P(DamagedBeforeDelete, EmptiedRootKeepsNoLinksOfTheNodeItWas) {
  const Version v = GetParam();
  auto bytes = build_numbers(v, kMany);
  uint32_t root = 0;
  {
    auto db = jet::Database::open(jet::memory_file("t.mdb", bytes));
    const jet::Pager& pager = jet::pager_of(*db);
    const jet::Format& f = pager.format();
    root = db->table("t").real_indexes.at(0).root;
    ASSERT_FALSE(jet::IndexPage::read(pager, root).leaf()) << "the index should need a node";
    // One link past the end of the file, one to a page of the file.
    uint8_t* page = bytes->data() + static_cast<size_t>(root) * f.page_size;
    jet::put_u32(std::span<uint8_t>(page, f.page_size), f.idx_prev, pager.page_count() + 0x83000000u);
    jet::put_u32(std::span<uint8_t>(page, f.page_size), f.idx_next, 2);
  }
  auto db = jet::Database::open(jet::memory_file("t.mdb", bytes));
  const jet::Pager& pager = jet::pager_of(*db);
  ASSERT_TRUE(jet::check::check(pager).problems.empty());
  EXPECT_EQ(jet::execute_delete(*db, "DELETE FROM t"), static_cast<size_t>(kMany));
  db->end_writes();
  const jet::IndexPage emptied = jet::IndexPage::read(pager, root);
  EXPECT_TRUE(emptied.leaf());
  EXPECT_TRUE(emptied.entries().empty());
  EXPECT_EQ(emptied.header().prev, 0u);
  EXPECT_EQ(emptied.header().next, 0u);
  for (const auto& p : jet::check::check(pager).problems) ADD_FAILURE() << p.message;
}

// A leaf that links back to itself: emptying it would join its
// neighbours by that link. The deletion that would free it is refused and
// writes nothing; those before it, which only shortened the leaf, stand.
TEST_P(DamagedBeforeDelete, LeafWhoseLinksDisagreeIsNotFreed) {
  const Version v = GetParam();
  auto bytes = build_numbers(v, kMany);
  uint32_t first_leaf = 0;
  std::vector<jet::RowId> on_leaf;
  {
    auto db = jet::Database::open(jet::memory_file("t.mdb", bytes));
    const auto& t = db->table("t");
    jet::IndexCursor c(jet::pager_of(*db), t, t.real_indexes.at(0));
    c.seek_first();
    ASSERT_TRUE(c.next());
    first_leaf = c.leaf_page();
    do on_leaf.push_back(c.current().row);
    while (c.next() && c.leaf_page() == first_leaf);
    const jet::Format& f = jet::pager_of(*db).format();
    jet::put_u32(
        std::span<uint8_t>(bytes->data() + static_cast<size_t>(first_leaf) * f.page_size, f.page_size),
        f.idx_prev, first_leaf);
  }
  ASSERT_GT(on_leaf.size(), 1u);
  auto db = jet::Database::open(jet::memory_file("t.mdb", bytes));
  const auto& t = db->table("t");
  for (size_t i = 0; i + 1 < on_leaf.size(); ++i) ASSERT_EQ(db->delete_row(t, on_leaf[i]), 1u);
  db->end_writes();
  const std::vector<uint8_t> before = *bytes;
  try {
    db->delete_row(t, on_leaf.back());
    ADD_FAILURE() << "the leaf's last row was deleted";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), jet::ErrorCode::Corrupt) << e.what();
  }
  db->end_writes();
  EXPECT_TRUE(*bytes == before) << "the refused deletion wrote";
}

INSTANTIATE_TEST_SUITE_P(Versions, DamagedBeforeDelete, ::testing::Values(Version::Jet3, Version::Jet4),
                         [](const auto& p) { return p.param == Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
