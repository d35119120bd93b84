// Encoded databases (Access's "Encrypt Database": every page after page 0
// under RC4 with a key of its own). The engine reads them as plain files and
// writes each page it changes encoded with that page's key, so an encoded
// file and its plain twin must stay twins through every deletion: the same
// bytes once decoded, page 0 and its key untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "jet/build/builder.h"
#include "jet/check/checker.h"
#include "jet/data/make_value.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/query/delete_statement.h"
#include "jet/storage/pager.h"
#include "jet/storage/rc4.h"
#include "tests/support/fixtures.h"
#include "tests/support/row_texts.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kKey = 0x6B1D44C3;

TEST(Rc4, KnownAnswers) {
  struct Case {
    const char* key;
    const char* plain;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
      {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
      {"Secret",
       "Attack at dawn",
       {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.plain, c.plain + std::strlen(c.plain));
    jet::rc4_apply(std::span(reinterpret_cast<const uint8_t*>(c.key), std::strlen(c.key)), data);
    EXPECT_EQ(data, c.expected) << c.key;
    jet::rc4_apply(std::span(reinterpret_cast<const uint8_t*>(c.key), std::strlen(c.key)), data);
    EXPECT_EQ(std::string(data.begin(), data.end()), c.plain) << "the stream is its own inverse";
  }
}

// Part of a page encodes as the same bytes of the whole page would: what a
// writer of a few bytes of a page (a slot's flags) relies on.
TEST(Rc4, PartOfAPageEncodesAsTheWholePageWould) {
  std::vector<uint8_t> page(4096);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> whole = page;
  jet::apply_page_key(0xA7B773E0, 37, whole);
  for (const size_t offset : {size_t{0}, size_t{1}, size_t{14}, size_t{255}, size_t{256}, size_t{4094}}) {
    std::vector<uint8_t> part(page.begin() + static_cast<ptrdiff_t>(offset),
                              page.begin() + static_cast<ptrdiff_t>(offset) + 2);
    jet::apply_page_key(0xA7B773E0, 37, part, offset);
    EXPECT_EQ(part[0], whole[offset]) << offset;
    EXPECT_EQ(part[1], whole[offset + 1]) << offset;
  }
}

// A few bytes written into a page of an encoded file land encoded, so that
// the file reads as its plain twin written the same way.
TEST(PagerEncoded, BytesWrittenIntoAPageAreEncodedWithItsKey) {
  testsupport::TempDir tmp;
  jet::BuildOptions o;
  o.creation_date = 45000.5;
  for (const uint32_t key : {0u, kKey}) {
    o.encoding_key = key;
    jet::Builder b(tmp.path() / (key ? "enc.mdb" : "plain.mdb"), o);
    jet::TableDesign t;
    t.name = "t";
    t.columns = {{"id", jet::ColumnType::Long}};
    b.add_table(t);
    b.finish();
  }
  auto plain = std::make_shared<Bytes>(testsupport::read_file(tmp.path() / "plain.mdb"));
  auto enc = std::make_shared<Bytes>(testsupport::read_file(tmp.path() / "enc.mdb"));
  for (auto& bytes : {plain, enc}) {
    jet::Pager pager(jet::memory_file("db", bytes));
    pager.file().acquire_write();
    const uint8_t two[2] = {0x34, 0x12};
    pager.write_bytes(2, 14, two);
    pager.write_bytes(3, 100, two);
    pager.file().release_write();
  }
  EXPECT_EQ(*enc, testsupport::with_key(*plain, kKey));
  EXPECT_EQ((*plain)[2 * 4096 + 14], 0x34);
}

struct AccessFile {
  const char* name;
  uint32_t key;  // as the format notes read it from the header
};

class AccessEncoded : public ::testing::TestWithParam<AccessFile> {
 protected:
  void SetUp() override {
    const fs::path dir = testsupport::encoded_dir();
    if (dir.empty() || !fs::exists(dir / GetParam().name)) GTEST_SKIP() << "no encoded fixtures";
    path_ = dir / GetParam().name;
  }
  fs::path path_;
};

TEST_P(AccessEncoded, ReadsAsItsPlainTwin) {
  const Bytes original = testsupport::read_file(path_);
  ASSERT_EQ(testsupport::header_key(original), GetParam().key);
  auto encoded = jet::Database::open(path_);
  auto plain = jet::Database::open(jet::memory_file("plain", testsupport::with_key(original, 0)));
  EXPECT_TRUE(jet::pager_of(*encoded).encoded());
  EXPECT_FALSE(jet::pager_of(*plain).encoded());
  const auto& t = encoded->table("Table1");
  EXPECT_EQ(testsupport::row_texts(*encoded, t), testsupport::row_texts(*plain, plain->table("Table1")));
  EXPECT_EQ(t.row_count, 2u);
  EXPECT_TRUE(jet::check::check(jet::pager_of(*encoded)).ok());
  EXPECT_EQ(testsupport::read_file(path_), original) << "reading changed the file";
}

// Every third row of each user table, then every row: after each step the
// encoded copy is the plain copy's encoded twin, so every page written was
// encoded with its own key, and page 0 never changed.
TEST_P(AccessEncoded, DeletionsKeepTheFileEncodedWithItsKey) {
  testsupport::TempDir tmp;
  const fs::path enc = tmp.path() / "encoded.mdb";
  const fs::path plain = tmp.path() / "plain.mdb";
  testsupport::copy_writable(path_, enc);
  testsupport::write_file(plain, testsupport::with_key(testsupport::read_file(path_), 0));
  const Bytes original = testsupport::read_file(path_);
  const Bytes page0(original.begin(), original.begin() + 2048);
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "every row" : "every third row");
    for (const fs::path& file : {enc, plain}) {
      auto db = jet::Database::open(file, jet::OpenMode::SharedUpdate);
      for (const jet::CatalogEntry* e : db->catalog().user_tables()) {
        const auto& t = db->table(e->name);
        std::vector<jet::RowId> ids;
        size_t k = 0;
        jet::scan_rows(*db, t, [&](const jet::RowLocation& l) {
          if (all || k++ % 3 == 0) ids.push_back(l.id);
        });
        for (const jet::RowId id : ids) db->delete_row(t, id);
      }
      db->end_writes();
    }
    const Bytes after = testsupport::read_file(enc);
    EXPECT_EQ(after, testsupport::with_key(testsupport::read_file(plain), GetParam().key));
    EXPECT_TRUE(std::equal(page0.begin(), page0.end(), after.begin())) << "page 0 changed";
    auto db = jet::Database::open(enc);
    const jet::check::Report report = jet::check::check(jet::pager_of(*db));
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front().message);
    if (all) {
      EXPECT_TRUE(db->read_all(db->table("Table1")).empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jet3AndJet4, AccessEncoded,
                         ::testing::Values(AccessFile{"encodedTestV1997.mdb", 0xA7E0C0FE},
                                           AccessFile{"encodedTestV2000.mdb", 0xA7B773E0}),
                         [](const auto& p) { return p.index == 0 ? "Jet3" : "Jet4"; });

// --- Databases the builder encodes -------------------------------------------

// A table with an index and memos on long-value pages, and a second table
// whose rows refer to the first with cascading deletes.
void build(const fs::path& path, jet::Version v, uint32_t key) {
  using jet::ColumnType;
  jet::BuildOptions o;
  o.version = v;
  o.creation_date = 45000.5;
  o.encoding_key = key;
  jet::Builder b(path, o);
  jet::TableDesign padres;
  padres.name = "padres";
  padres.columns = {{"id", ColumnType::Long}, {"nombre", ColumnType::Text, 40}, {"notas", ColumnType::Memo}};
  padres.indexes = {{"PrimaryKey", {{"id"}}, true}};
  jet::TableDesign hijos;
  hijos.name = "hijos";
  hijos.columns = {{"id", ColumnType::Long}, {"padre", ColumnType::Long}, {"texto", ColumnType::Text, 20}};
  hijos.indexes = {{"PrimaryKey", {{"id"}}, true}, {"padre", {{"padre"}}}};
  const auto p = b.add_table(padres);
  const auto h = b.add_table(hijos);
  jet::RelationshipDesign rel;
  rel.name = "padreshijos";
  rel.table = "hijos";
  rel.columns = {"padre"};
  rel.referenced_table = "padres";
  rel.referenced_columns = {"id"};
  rel.cascade_deletes = true;
  b.add_relationship(rel);
  for (int i = 1; i <= 60; ++i) {
    const std::string memo(i % 7 == 0 ? 3000 + 50 * i : 20 + i, static_cast<char>('a' + i % 26));
    const jet::Value row[] = {jet::make_long(i), jet::make_text("Padre " + std::to_string(i)),
                              jet::make_memo(memo)};
    b.add_row(p, row);
    for (int j = 0; j < 3; ++j) {
      const jet::Value child[] = {jet::make_long(i * 10 + j), jet::make_long(i),
                                  jet::make_text("h" + std::to_string(j))};
      b.add_row(h, child);
    }
  }
  b.finish();
}

class BuilderEncoded : public ::testing::TestWithParam<jet::Version> {};

TEST_P(BuilderEncoded, WritesTheEncodedTwinOfThePlainFile) {
  testsupport::TempDir tmp;
  build(tmp.path() / "plain.mdb", GetParam(), 0);
  build(tmp.path() / "encoded.mdb", GetParam(), kKey);
  const Bytes plain = testsupport::read_file(tmp.path() / "plain.mdb");
  const Bytes encoded = testsupport::read_file(tmp.path() / "encoded.mdb");
  EXPECT_EQ(testsupport::header_key(encoded), kKey);
  EXPECT_NE(encoded, testsupport::with_key(encoded, 0));
  EXPECT_EQ(encoded, testsupport::with_key(plain, kKey));
  auto db = jet::Database::open(tmp.path() / "encoded.mdb");
  EXPECT_TRUE(jet::check::check(jet::pager_of(*db)).ok());
  EXPECT_EQ(db->read_all(db->table("padres")).size(), 60u);
}

// A DELETE statement over rows with memos on long-value pages, whose
// relationship cascades into the other table, then one that empties it.
TEST_P(BuilderEncoded, DeletionsAndCascadesWriteEveryPageUnderItsKey) {
  testsupport::TempDir tmp;
  const fs::path plain = tmp.path() / "plain.mdb", enc = tmp.path() / "encoded.mdb";
  build(plain, GetParam(), 0);
  build(enc, GetParam(), kKey);
  const Bytes before = testsupport::read_file(enc);
  for (const char* sql :
       {"DELETE FROM padres WHERE id IN (3, 7, 14, 21, 22, 35, 49) OR id > 50", "DELETE FROM hijos"}) {
    SCOPED_TRACE(sql);
    size_t deleted[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      auto db = jet::Database::open(k == 0 ? plain : enc, jet::OpenMode::SharedUpdate);
      deleted[k] = jet::execute_delete(*db, sql);
    }
    EXPECT_GT(deleted[0], 0u);
    EXPECT_EQ(deleted[1], deleted[0]);
    const Bytes after = testsupport::read_file(enc);
    EXPECT_EQ(after, testsupport::with_key(testsupport::read_file(plain), kKey));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2048, after.begin())) << "page 0 changed";
    auto db = jet::Database::open(enc);
    const jet::check::Report report = jet::check::check(jet::pager_of(*db));
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front().message);
  }
}

// What an encoded file with a damaged header or damaged pages gives: a clear
// error naming the file, and the file as it was. A password stays refused.
TEST_P(BuilderEncoded, DamageIsReportedAndNothingWritten) {
  testsupport::TempDir tmp;
  const fs::path good = tmp.path() / "good.mdb";
  build(good, GetParam(), kKey);
  const Bytes original = testsupport::read_file(good);
  const size_t ps = GetParam() == jet::Version::Jet3 ? 2048 : 4096;
  uint32_t padres_tdef = 0;
  {
    auto db = jet::Database::open(good);
    padres_tdef = db->table("padres").page;
  }
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    const char* phrase;
    jet::ErrorCode code;
  };
  const Case cases[] = {
      {"another key in the header",
       [&] {
         Bytes b = testsupport::with_key(original, 0);
         Bytes wrong = testsupport::with_key(b, kKey ^ 0x00010000);
         std::copy(wrong.begin(), wrong.begin() + 0x200, b.begin());  // the header alone changes
         std::copy(original.begin() + static_cast<ptrdiff_t>(ps), original.end(),
                   b.begin() + static_cast<ptrdiff_t>(ps));
         return b;
       },
       "do not decode with the key in its header", jet::ErrorCode::Corrupt},
      {"the catalog page damaged",
       [&] {
         Bytes b = original;
         b[2 * ps] ^= 0x5A;
         return b;
       },
       "do not decode with the key in its header", jet::ErrorCode::Corrupt},
      {"a table definition damaged",
       [&] {
         Bytes b = original;
         b[padres_tdef * ps] ^= 0x07;  // its page type
         return b;
       },
       "table definition", jet::ErrorCode::Corrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = tmp.path() / "damaged.mdb";
    const Bytes bytes = c.make();
    ASSERT_NE(bytes, original);
    testsupport::write_file(path, bytes);
    try {
      auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
      jet::execute_delete(*db, "DELETE FROM padres WHERE id = 5");
      ADD_FAILURE() << "the damaged file was opened and deleted from";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
      EXPECT_NE(std::string(e.what()).find(jet::path_to_utf8(path)), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.phrase), std::string::npos) << e.what();
    }
    EXPECT_EQ(testsupport::read_file(path), bytes) << "the refusal wrote";
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, BuilderEncoded, ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
