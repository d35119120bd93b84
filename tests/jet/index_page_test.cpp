// Index pages on hand-built buffers: decoding, the encoder's round trip and
// prefix choice, and damaged pages that must fail cleanly.
#include "jet/index/index_page.h"

#include <gtest/gtest.h>

#include <functional>

#include "jet/error.h"
#include "tests/jet/crafted_index.h"

namespace {

using crafted_index::long_entry;
using jet::IndexEntry;

struct Setup {
  jet::Version version;
  const jet::Format& format() const { return version == jet::Version::Jet3 ? jet::kJet3 : jet::kJet4; }
};

class IndexPageTest : public ::testing::TestWithParam<Setup> {
 protected:
  const jet::Format& f() const { return GetParam().format(); }
  std::vector<uint8_t> db_ = crafted_index::empty_db(GetParam().version, 4);
  std::span<uint8_t> page3() { return crafted_index::page(db_, f(), 3); }
  jet::IndexPage decode() {
    auto pager = crafted_index::open(db_);
    return jet::IndexPage::read(*pager, 3);
  }
};

std::vector<IndexEntry> entries(int n, int step = 1) {
  std::vector<IndexEntry> es;
  for (int i = 0; i < n; ++i)
    es.push_back(long_entry(i * step, 10 + static_cast<uint32_t>(i / 4), static_cast<uint8_t>(i % 4)));
  return es;
}

void expect_same(const std::vector<IndexEntry>& got, const std::vector<IndexEntry>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, want[i].key) << i;
    EXPECT_EQ(got[i].row, want[i].row) << i;
    EXPECT_EQ(got[i].child, want[i].child) << i;
  }
}

TEST_P(IndexPageTest, LeafRoundTripKeepsHeaderAndEntries) {
  jet::IndexPageHeader h;
  h.type = jet::kPageIndexLeaf;
  h.owner = 77;
  h.prev = 5;
  h.next = 9;
  h.level = 0;
  const auto es = entries(20);
  jet::write_index_page(f(), page3(), h, es, 0);
  const jet::IndexPage p = decode();
  EXPECT_TRUE(p.leaf());
  EXPECT_EQ(p.header().owner, 77u);
  EXPECT_EQ(p.header().prev, 5u);
  EXPECT_EQ(p.header().next, 9u);
  EXPECT_EQ(p.header().prefix, 0u);
  EXPECT_EQ(p.entries_end(), f().idx_entries + 20 * 9);
  EXPECT_EQ(p.header().free_space, f().page_size - p.entries_end());
  expect_same(p.entries(), es);
}

TEST_P(IndexPageTest, NodeEntriesCarryTheirChild) {
  jet::IndexPageHeader h;
  h.type = jet::kPageIndexNode;
  h.owner = crafted_index::kOwner;
  h.tail = 12;
  h.level = 1;
  std::vector<IndexEntry> es = {long_entry(5, 20, 1, 0x01020304), long_entry(9, 21, 0, 11)};
  jet::write_index_page(f(), page3(), h, es, 0);
  const jet::IndexPage p = decode();
  EXPECT_FALSE(p.leaf());
  EXPECT_EQ(p.header().tail, 12u);
  EXPECT_EQ(p.header().level, 1);
  expect_same(p.entries(), es);
  // The child is stored big-endian in the last four bytes of the entry.
  const size_t end_first = f().idx_entries + es[0].size(true);
  EXPECT_EQ(page3()[end_first - 4], 0x01);
  EXPECT_EQ(page3()[end_first - 1], 0x04);
}

TEST_P(IndexPageTest, CompressedPageRestoresTheSharedPrefix) {
  // Long text-like keys that do not fit uncompressed: the encoder strips the
  // common prefix of the first and last entries from all but the first.
  std::vector<IndexEntry> es;
  const size_t key_len = 40;
  const size_t count = f().page_size / key_len;  // clearly more than fits
  for (size_t i = 0; i < count; ++i) {
    IndexEntry e;
    e.key.assign(key_len - 2, 0x55);
    e.key.push_back(static_cast<uint8_t>(i / 256));
    e.key.push_back(static_cast<uint8_t>(i % 256));
    e.row = jet::RowId{100, static_cast<uint16_t>(i % 200)};
    es.push_back(std::move(e));
  }
  ASSERT_GT(jet::stored_size(es, false, 0), jet::index_entry_capacity(f()));
  const size_t prefix = jet::choose_prefix(f(), es, false);
  // First and last keys differ only in their last byte (fewer than 256 entries).
  EXPECT_EQ(prefix, key_len - 1);
  ASSERT_LE(jet::stored_size(es, false, prefix), jet::index_entry_capacity(f()));
  jet::IndexPageHeader h;
  h.owner = crafted_index::kOwner;
  jet::write_index_page(f(), page3(), h, es, prefix);
  const jet::IndexPage p = decode();
  EXPECT_EQ(p.header().prefix, prefix);
  expect_same(p.entries(), es);
}

TEST_P(IndexPageTest, PrefixIsZeroWhenTheEntriesFit) {
  // Entries sharing a long prefix are still stored whole while they fit.
  std::vector<IndexEntry> es = entries(3);
  EXPECT_EQ(jet::choose_prefix(f(), es, false), 0u);
  EXPECT_EQ(jet::choose_prefix(f(), std::vector<IndexEntry>{}, false), 0u);
}

TEST_P(IndexPageTest, EncoderRefusesWhatItCannotStore) {
  jet::IndexPageHeader h;
  const auto before = std::vector<uint8_t>(page3().begin(), page3().end());
  auto es = entries(3, 1000);  // keys differ in their last bytes only
  // A prefix the entries do not share.
  EXPECT_THROW(jet::write_index_page(f(), page3(), h, es, 5), jet::Error);
  // More entries than the page holds.
  EXPECT_THROW(jet::write_index_page(f(), page3(), h, entries(static_cast<int>(f().page_size / 9) + 1), 0),
               jet::Error);
  // A prefix on an empty page.
  EXPECT_THROW(jet::write_index_page(f(), page3(), h, {}, 1), jet::Error);
  EXPECT_EQ(std::vector<uint8_t>(page3().begin(), page3().end()), before);
}

TEST_P(IndexPageTest, EmptyLeafHasNoEntries) {
  jet::IndexPageHeader h;
  h.owner = crafted_index::kOwner;
  jet::write_index_page(f(), page3(), h, {}, 0);
  const jet::IndexPage p = decode();
  EXPECT_TRUE(p.entries().empty());
  EXPECT_EQ(p.header().free_space, f().page_size - f().idx_entries);
}

// Damage applied to a valid two-entry leaf; each must give Corrupt.
struct Damage {
  const char* what;
  std::function<void(std::span<uint8_t>, const jet::Format&)> apply;
};

TEST_P(IndexPageTest, DamagedPagesAreCorrupt) {
  const Damage cases[] = {
      {"not an index page", [](auto p, auto&) { p[0] = jet::kPageData; }},
      {"bitmap bit past the entry area",
       [](auto p, const jet::Format& fm) {
         const size_t bit = fm.page_size - fm.idx_entries + 1;
         p[fm.idx_bitmap + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
       }},
      {"bit at 0: an empty first entry", [](auto p, const jet::Format& fm) { p[fm.idx_bitmap] |= 1; }},
      {"entry shorter than its pointer",
       [](auto p, const jet::Format& fm) { p[fm.idx_bitmap] |= 1u << 3; }},  // first entry of 3 bytes
      {"prefix longer than the first entry",
       [](auto p, const jet::Format& fm) {
         p[fm.idx_prefix] = 10;
         if (fm.idx_prefix_size == 2) p[fm.idx_prefix + 1] = 0;
       }},
  };
  for (const Damage& d : cases) {
    db_ = crafted_index::empty_db(GetParam().version, 4);
    jet::IndexPageHeader h;
    h.owner = crafted_index::kOwner;
    jet::write_index_page(f(), page3(), h, entries(2), 0);
    d.apply(page3(), f());
    try {
      decode();
      ADD_FAILURE() << d.what << ": no error";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), jet::ErrorCode::Corrupt) << d.what;
      EXPECT_EQ(e.page(), 3) << d.what;
    }
  }
}

TEST_P(IndexPageTest, NodeEntryTooShortForItsChildIsCorrupt) {
  jet::IndexPageHeader h;
  h.type = jet::kPageIndexNode;
  h.owner = crafted_index::kOwner;
  jet::write_index_page(f(), page3(), h, {}, 0);
  // One 6-byte entry: room for a pointer, not for the child page as well.
  page3()[f().idx_bitmap] = 1u << 6;
  EXPECT_THROW(decode(), jet::Error);
}

INSTANTIATE_TEST_SUITE_P(Versions, IndexPageTest,
                         ::testing::Values(Setup{jet::Version::Jet3}, Setup{jet::Version::Jet4}),
                         [](const auto& p) {
                           return p.param.version == jet::Version::Jet3 ? "Jet3" : "Jet4";
                         });

TEST(IndexEntryOrder, KeyThenPageThenRow) {
  const IndexEntry a = long_entry(1, 9, 200), b = long_entry(1, 10, 0), c = long_entry(2, 1, 0);
  EXPECT_TRUE(jet::compare_entries(a, b) < 0);
  EXPECT_TRUE(jet::compare_entries(b, c) < 0);
  IndexEntry shorter = a;
  shorter.key.pop_back();
  EXPECT_TRUE(jet::compare_entries(shorter, a) < 0);
  EXPECT_TRUE(jet::compare_entries(a, a) == 0);
}

}  // namespace
