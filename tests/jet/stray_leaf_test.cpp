// An index whose tree no longer reaches a leaf that the leaves' sibling
// chain still leads to: deleting a row whose entry lies only there is
// refused as damage, without a write, instead of leaving that entry
// pointing at a deleted row. Rows whose entries the tree reaches are
// deleted as usual.
#include <gtest/gtest.h>

#include <cstring>

#include "jet/check/checker.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/index/index_cursor.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"

namespace {

using namespace querytest;

TEST(StrayLeaf, ADeletionWhoseEntryOnlyTheLeafChainReachesIsRefused) {
  for (jet::Version v : {jet::Version::Jet3, jet::Version::Jet4}) {
    SCOPED_TRACE(v == jet::Version::Jet3 ? "Jet 3" : "Jet 4");
    testsupport::TempDir dir;
    const auto path = dir.path() / "t.mdb";
    {
      jet::Builder b(path, {v, 44000});
      const auto t = b.add_table(
          {"t", {{"id", jet::ColumnType::Long}, {"s", jet::ColumnType::Text, 40}}, {{"id", {{"id"}}, true}}});
      for (int i = 1; i <= 1500; ++i) {
        std::vector<jet::Value> row = {L(i), T("fila " + std::to_string(i))};
        b.add_row(t, row);
      }
      b.finish();
    }
    // The first leaf, a row whose entry lies on another leaf, and the
    // index's root in its table definition.
    uint32_t first_leaf = 0, root = 0, tdef = 0, page_size = 0;
    jet::RowId in_first{}, elsewhere{};
    {
      auto db = jet::Database::open(path);
      const jet::TableDef& t = db->table("t");
      ASSERT_EQ(t.real_indexes.size(), 1u);
      root = t.real_indexes[0].root;
      tdef = t.page;
      page_size = jet::pager_of(*db).page_size();
      jet::IndexCursor c(jet::pager_of(*db), t, t.real_indexes[0]);
      c.seek_first();
      while (c.next()) {
        if (first_leaf == 0) first_leaf = c.leaf_page(), in_first = c.current().row;
        if (c.leaf_page() != first_leaf) {
          elsewhere = c.current().row;
          break;
        }
      }
      ASSERT_NE(elsewhere.page, 0u) << "the index fits one leaf";
      ASSERT_NE(root, first_leaf) << "the index has no node above its leaves";
    }
    // Damage: the index's root becomes its first leaf, so the tree reaches
    // that leaf alone while its next pointer still leads on.
    auto bytes = testsupport::read_file(path);
    size_t at = 0, found = 0;
    for (size_t i = size_t{tdef} * page_size; i + 4 <= size_t{tdef + 1} * page_size; ++i) {
      uint32_t x;
      std::memcpy(&x, &bytes[i], 4);
      if (x == root) at = i, ++found;
    }
    ASSERT_EQ(found, 1u) << "the root page number is not unique in the definition";
    std::memcpy(&bytes[at], &first_leaf, 4);
    testsupport::write_file(path, bytes);
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    const size_t problems = jet::check::check_file(path).problems.size();
    ASSERT_GT(problems, 0u);

    auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
    const jet::TableDef& t = db->table("t");
    try {
      db->delete_row(t, elsewhere);
      ADD_FAILURE() << "the deletion was not refused";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), jet::ErrorCode::Corrupt) << e.what();
      EXPECT_NE(std::string(e.what()).find("does not reach"), std::string::npos) << e.what();
    }
    EXPECT_EQ(testsupport::read_file(path), bytes);
    EXPECT_EQ(db->delete_row(t, in_first), 1u);
    db.reset();
    // Nothing the check did not already find, less the row that went.
    EXPECT_LE(jet::check::check_file(path).problems.size(), problems);
  }
}

}  // namespace
