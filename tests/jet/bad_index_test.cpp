// Damaged index pages in copies of real files: loops in the tree and in the
// leaf chain, pages past the end, foreign pages and broken entry bitmaps.
// Walking the index must give a jet::Error naming the file, never hang, and
// leave the file as it was.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/index/index_cursor.h"
#include "jet/storage/guarded.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Buffer = std::vector<uint8_t>;

void put32(Buffer& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put32be(Buffer& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Everything a reader does with an index: the leaf chain from the first
// entry, the whole tree, and a seek.
void walk_everything(const fs::path& path, const std::string& table, uint32_t index) {
  auto db = jet::Database::open(path);
  const jet::TableDef& t = db->table(table);
  const jet::RealIndex& ix = t.real_indexes.at(index);
  jet::guarded(jet::pager_of(*db), [&] {
    jet::IndexCursor c(jet::pager_of(*db), t, ix);
    c.seek_first();
    while (c.next()) {
    }
    jet::walk_index_tree(jet::pager_of(*db), t, ix,
                         [](const jet::IndexPage&, std::span<const jet::IndexPathStep>) { return true; });
    c.seek(std::vector<uint8_t>(8, 0xFF));
    while (c.next()) {
    }
  });
}

// The pages of a two-level index: its root (a node) and its leaves in order.
struct Tree {
  uint32_t root = 0;
  std::vector<uint32_t> leaves;
};
Tree tree_of(const Buffer& bytes, const std::string& table, uint32_t index) {
  auto db = jet::Database::open(jet::memory_file("copy.mdb", bytes));
  const jet::TableDef& t = db->table(table);
  const jet::RealIndex& ix = t.real_indexes.at(index);
  Tree tree;
  tree.root = ix.root;
  jet::walk_index_tree(jet::pager_of(*db), t, ix,
                       [&](const jet::IndexPage& p, std::span<const jet::IndexPathStep>) {
                         if (p.leaf()) tree.leaves.push_back(p.number());
                         return true;
                       });
  return tree;
}

struct Layout {
  uint32_t page_size;
  size_t owner, next, tail, prefix, prefix_size, bitmap, entries;
};
constexpr Layout kJet3Index{2048, 0x04, 0x0C, 0x10, 0x14, 1, 0x16, 0xF8};
constexpr Layout kJet4Index{4096, 0x04, 0x10, 0x14, 0x18, 2, 0x1B, 0x1E0};

// Offset within the page just past the first entry, from the entry bitmap.
size_t first_entry_end(const Buffer& b, size_t page_at, const Layout& l) {
  for (size_t i = 0; i < l.entries - l.bitmap; ++i)
    for (int bit = 0; bit < 8; ++bit)
      if (b[page_at + l.bitmap + i] & (1u << bit)) return l.entries + i * 8 + static_cast<size_t>(bit);
  return 0;
}

struct Case {
  const char* name;
  std::function<void(Buffer&)> damage;
  const char* phrase;
};

TEST(BadIndex, DamagedIndexPagesOfRealFiles) {
  REQUIRE_FIXTURES();
  struct Subject {
    const char* file;
    Layout layout;
  };
  int tried = 0;
  for (const Subject& s :
       {Subject{"testIndexCodesV1997.mdb", kJet3Index}, Subject{"compIndexTestV2000.mdb", kJet4Index}}) {
    SCOPED_TRACE(s.file);
    Buffer original;
    for (const auto& p : testsupport::fixture_databases())
      if (p.filename() == s.file) original = testsupport::read_file(p);
    if (original.empty()) continue;
    ++tried;
    const Layout l = s.layout;
    const Tree tree = tree_of(original, "Table1", 0);
    ASSERT_EQ(tree.leaves.size(), 2u) << "the fixture's first index should be a node over two leaves";
    const size_t root = static_cast<size_t>(tree.root) * l.page_size;
    const size_t leaf1 = static_cast<size_t>(tree.leaves[0]) * l.page_size;
    const size_t leaf2 = static_cast<size_t>(tree.leaves[1]) * l.page_size;
    const uint32_t pages = static_cast<uint32_t>(original.size() / l.page_size);
    // The child page of the root's first entry: the last four bytes of that entry.
    const size_t first_child = root + first_entry_end(original, root, l) - 4;
    const std::vector<Case> cases = {
        {"root is not an index page", [&](Buffer& b) { b[root] = 0x01; }, "expected an index page"},
        {"root's first child is the root", [&](Buffer& b) { put32be(b, first_child, tree.root); },
         "loop in the tree"},
        {"root's first child past the end", [&](Buffer& b) { put32be(b, first_child, pages + 100); },
         "past the end of the file"},
        {"root's tail is the root", [&](Buffer& b) { put32(b, root + l.tail, tree.root); }, "loop"},
        {"leaf chain loops on one leaf", [&](Buffer& b) { put32(b, leaf1 + l.next, tree.leaves[0]); },
         "loop in the leaf chain"},
        {"leaf chain loops over two leaves", [&](Buffer& b) { put32(b, leaf2 + l.next, tree.leaves[0]); },
         "loop in the leaf chain"},
        {"leaf chain leads to the root", [&](Buffer& b) { put32(b, leaf1 + l.next, tree.root); },
         "leads to a node page"},
        {"leaf chain past the end", [&](Buffer& b) { put32(b, leaf1 + l.next, 0x7FFFFFFF); },
         "past the end of the file"},
        {"leaf of another table", [&](Buffer& b) { put32(b, leaf1 + l.owner, 2); },
         "belongs to table page 2"},
        {"bitmap marks an end past the entry area", [&](Buffer& b) { b[leaf1 + l.entries - 1] |= 0x80; },
         "past the entry area"},
        {"prefix longer than the first entry",
         [&](Buffer& b) {
           b[leaf2 + l.prefix] = 0xFF;
           if (l.prefix_size == 2) b[leaf2 + l.prefix + 1] = 0x0F;
         },
         "exceeds the first entry"},
        {"empty first entry", [&](Buffer& b) { b[leaf1 + l.bitmap] |= 0x01; }, "empty first entry"},
        {"first entry too short for its pointer",
         [&](Buffer& b) {
           b[leaf1 + l.prefix] = 0;
           if (l.prefix_size == 2) b[leaf1 + l.prefix + 1] = 0;
           b[leaf1 + l.bitmap] |= 0x02;
         },
         "too short for its pointer"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Buffer bytes = original;
      c.damage(bytes);
      ASSERT_NE(bytes, original);
      testsupport::TempDir dir;
      const fs::path path = dir.path() / "damaged.mdb";
      testsupport::write_file(path, bytes);
      try {
        walk_everything(path, "Table1", 0);
        ADD_FAILURE() << "walked the damaged index without an error";
      } catch (const jet::Error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(jet::path_to_utf8(path)), std::string::npos) << what;
        EXPECT_NE(what.find(c.phrase), std::string::npos) << "expected \"" << c.phrase << "\" in: " << what;
        EXPECT_EQ(e.code(), jet::ErrorCode::Corrupt) << what;
      }
      EXPECT_EQ(testsupport::read_file(path), bytes) << "reading changed the file";
    }
  }
  if (tried == 0) GTEST_SKIP() << "the indexed fixtures are absent";
}

}  // namespace
