// The index cursor and tree walk on a hand-built two-level tree: key order
// across leaves, seeks (duplicates spanning leaves included), paths, and
// damaged trees that must fail without hanging.
#include "jet/index/index_cursor.h"

#include <gtest/gtest.h>

#include <functional>

#include "jet/error.h"
#include "jet/index/key_encoding.h"
#include "tests/jet/crafted_index.h"

namespace {

using crafted_index::long_entry;
using jet::IndexEntry;
using jet::RowId;

// Six pages are numbered 0 to 5, so leaf B is the last page of the file and 1000, used below as a
// bad tail, lies far past the end.
constexpr uint32_t kRoot = 3, kLeafA = 4, kLeafB = 5, kPages = 6;

class IndexCursorTest : public ::testing::TestWithParam<jet::Version> {
 protected:
  IndexCursorTest() {
    table_.name = "T";
    // The pages of the tree must carry this same number as their owner; a leaf or root that names
    // another, such as 99, has to be refused as corrupt.
    table_.page = crafted_index::kOwner;
    jet::Column id;
    id.name = "id";
    id.type = jet::ColumnType::Long;
    id.type_code = static_cast<uint8_t>(jet::ColumnType::Long);
    id.number = 0;
    table_.columns.push_back(id);
    index_.root = kRoot;
    // The 0 is a column number, not a position, and has to match the number given to id above.
    index_.columns.push_back(jet::IndexColumn{0, true});
    // Key 2 has three rows, spread over both leaves.
    leaf_a_ = {long_entry(1, 10, 0), long_entry(2, 10, 1), long_entry(2, 10, 2)};
    leaf_b_ = {long_entry(2, 11, 0), long_entry(3, 11, 1), long_entry(5, 11, 2)};
    build();
  }

  const jet::Format& f() const { return GetParam() == jet::Version::Jet3 ? jet::kJet3 : jet::kJet4; }

  // Makes the whole file anew from the two leaf lists, so a test that has damaged db_ gets a sound
  // tree back by calling it again.
  void build() {
    db_ = crafted_index::empty_db(GetParam(), kPages);
    // The separator repeats the last entry of leaf A, here key 2 of row 10:2, and points down to
    // that leaf. Leaf B has no separator and hangs from the root as its tail.
    IndexEntry sep = leaf_a_.back();
    sep.child = kLeafA;
    crafted_index::put_page(db_, f(), kRoot, jet::kPageIndexNode, {sep}, 0, 0, kLeafB);
    crafted_index::put_page(db_, f(), kLeafA, jet::kPageIndexLeaf, leaf_a_, 0, kLeafB);
    crafted_index::put_page(db_, f(), kLeafB, jet::kPageIndexLeaf, leaf_b_, kLeafA, 0);
  }

  // Overwrites four bytes of a page inside db_, lowest byte first.
  void set_u32(uint32_t page, size_t off, uint32_t v) {
    auto p = crafted_index::page(db_, f(), page);
    for (int i = 0; i < 4; ++i) p[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }

  // Opens db_ afresh on each call, so damage done beforehand is what the cursor reads. The
  // callback must position the cursor; the first next() then gives the entry sought, not the one
  // after it.
  std::vector<RowId> walk(const std::function<void(jet::IndexCursor&)>& position) {
    auto pager = crafted_index::open(db_);
    jet::IndexCursor c(*pager, table_, index_);
    position(c);
    std::vector<RowId> out;
    while (c.next()) out.push_back(c.current().row);
    return out;
  }
  std::vector<RowId> walk_all() {
    return walk([](jet::IndexCursor& c) { c.seek_first(); });
  }

  std::vector<uint8_t> db_;
  jet::TableDef table_;
  jet::RealIndex index_;
  // Kept after the build so that tests can derive their own separators from the last entry of leaf
  // A.
  std::vector<IndexEntry> leaf_a_, leaf_b_;
};

TEST_P(IndexCursorTest, WalksEveryEntryInKeyOrder) {
  EXPECT_EQ(walk_all(), (std::vector<RowId>{{10, 0}, {10, 1}, {10, 2}, {11, 0}, {11, 1}, {11, 2}}));
}

TEST_P(IndexCursorTest, SeekStopsAtTheFirstKeyNotBelow) {
  auto from = [&](int32_t key) {
    return walk([&](jet::IndexCursor& c) { c.seek(long_entry(key, 0, 0).key); });
  };
  // The separator in the root also has key 2, so the descent must go left on an equal key; going
  // to the tail would start at 11:0 and miss two rows.
  EXPECT_EQ(from(2).front(), (RowId{10, 1}));  // the first duplicate, in the left leaf
  EXPECT_EQ(from(3).front(), (RowId{11, 1}));
  EXPECT_EQ(from(4), (std::vector<RowId>{{11, 2}}));  // no 4: the next key
  EXPECT_EQ(from(0).size(), 6u);
  // 6 is above the last key, 5, so the very first next() returns false.
  EXPECT_TRUE(from(6).empty());
}

TEST_P(IndexCursorTest, RowsWithNumberFindExactlyTheMatches) {
  auto pager = crafted_index::open(db_);
  auto rows = [&](int64_t v) { return jet::rows_with_number(*pager, table_, index_, v); };
  // The third match is the first entry of leaf B, so the search has to follow the leaf chain and
  // stop only at key 3.
  EXPECT_EQ(rows(2), (std::vector<RowId>{{10, 1}, {10, 2}, {11, 0}}));
  EXPECT_EQ(rows(5), (std::vector<RowId>{{11, 2}}));
  EXPECT_TRUE(rows(4).empty());
  EXPECT_TRUE(rows(int64_t{1} << 40).empty());  // not a Long at all
}

TEST_P(IndexCursorTest, TreeWalkGivesEveryPageItsPath) {
  auto pager = crafted_index::open(db_);
  std::vector<std::pair<uint32_t, std::vector<jet::IndexPathStep>>> seen;
  // The paths are copied because a span does not own its steps and they are compared after the
  // walk has ended.
  jet::walk_index_tree(
      *pager, table_, index_, [&](const jet::IndexPage& p, std::span<const jet::IndexPathStep> path) {
        seen.emplace_back(p.number(), std::vector<jet::IndexPathStep>(path.begin(), path.end()));
        return true;
      });
  // Parents come before their children, and children from left to right. The root has nothing
  // above it, hence its empty path.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, kRoot);
  EXPECT_TRUE(seen[0].second.empty());
  EXPECT_EQ(seen[1].first, kLeafA);
  ASSERT_EQ(seen[1].second.size(), 1u);
  EXPECT_EQ(seen[1].second[0].child, 0u);  // the explicit entry
  EXPECT_EQ(seen[2].first, kLeafB);
  // The tail counts as the child after the explicit entries: with one separator, its index is 1.
  EXPECT_EQ(seen[2].second[0].child, 1u);  // the tail

  // Row 11:1 holds key 3, the second entry of leaf B. The path therefore takes child 1 at the
  // root, and its last step gives the entry's own index in the leaf, again 1.
  auto found = jet::find_row_entry(*pager, table_, index_, RowId{11, 1});
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].page, kRoot);
  EXPECT_EQ((*found)[0].child, 1u);
  EXPECT_EQ((*found)[1].page, kLeafB);
  EXPECT_EQ((*found)[1].child, 1u);
  EXPECT_FALSE(jet::find_row_entry(*pager, table_, index_, RowId{12, 0}));
}

TEST_P(IndexCursorTest, DamagedTreesAreCorruptNotEndless) {
  const jet::Format& fm = f();
  const struct {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"leaf chain loops back", [&] { set_u32(kLeafB, fm.idx_next, kLeafA); }},
      {"leaf chain reaches a node", [&] { set_u32(kLeafB, fm.idx_next, kRoot); }},
      {"leaf of another table", [&] { set_u32(kLeafB, fm.idx_owner, 99); }},
      {"root of another table", [&] { set_u32(kRoot, fm.idx_owner, 99); }},
      {"tail is the node itself", [&] { set_u32(kRoot, fm.idx_tail, kRoot); }},
      {"tail past the end of the file", [&] { set_u32(kRoot, fm.idx_tail, 1000); }},
      {"root is not an index page", [&] { crafted_index::page(db_, fm, kRoot)[0] = jet::kPageData; }},
      {"node without children",
       [&] {
         set_u32(kRoot, fm.idx_tail, 0);
         crafted_index::put_page(db_, fm, kRoot, jet::kPageIndexNode, {});
       }},
      {"explicit child is the null page",
       [&] {
         // The tail still leads to leaf B, so only the way down through the separator meets page
         // 0.
         IndexEntry sep = leaf_a_.back();
         sep.child = 0;
         crafted_index::put_page(db_, fm, kRoot, jet::kPageIndexNode, {sep}, 0, 0, kLeafB);
       }},
  };
  for (const auto& c : cases) {
    // Each case starts from a sound tree; otherwise the damage would add up and an earlier case
    // could cause the error of a later one.
    build();
    c.damage();
    try {
      // Either walk may throw, depending on the damage, but one of them must. With leaf B linked
      // back to leaf A, a cursor that did not check would go round for ever.
      walk_all();
      // The cursor never sees what only a full walk of the tree reaches.
      auto pager = crafted_index::open(db_);
      jet::walk_index_tree(*pager, table_, index_, [](auto&, auto) { return true; });
      ADD_FAILURE() << c.what << ": no error";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), jet::ErrorCode::Corrupt) << c.what;
    }
  }
}

TEST_P(IndexCursorTest, TreeWalkRefusesAPageReachedTwice) {
  // Both children are the same leaf: the cursor alone would not notice.
  IndexEntry sep = leaf_a_.back();
  sep.child = kLeafA;
  // Leaf A hangs both from the separator and from the tail, while the link from leaf A to leaf B
  // is untouched, so following the leaves still gives all the entries in order.
  crafted_index::put_page(db_, f(), kRoot, jet::kPageIndexNode, {sep}, 0, 0, kLeafA);
  auto pager = crafted_index::open(db_);
  EXPECT_THROW(jet::walk_index_tree(*pager, table_, index_, [](auto&, auto) { return true; }), jet::Error);
}

INSTANTIATE_TEST_SUITE_P(Versions, IndexCursorTest, ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
