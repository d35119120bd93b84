// jetcheck's logic on fixture copies damaged in memory: each fault must be
// reported, and the undamaged files must pass.
#include <gtest/gtest.h>

#include <functional>

#include "jet/check/checker.h"
#include "jet/data/long_value.h"
#include "jet/index/index_page.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/schema/catalog.h"
#include "jet/schema/table_def.h"
#include "jet/storage/file.h"
#include "jet/store/catalog_reader.h"
#include "tests/support/fixtures.h"

namespace {

using Buffer = std::vector<uint8_t>;

// Opens a new pager on each call, so a second check after the damage reads the buffer as it then
// stands, not pages cached by the first.
jet::check::Report check(const Buffer& db) {
  jet::Pager pager(jet::memory_file("copy.mdb", db));
  return jet::check::check(pager);
}

// One message per line, used both as the failure text and as the text searched for a case's
// expected fragment.
std::string joined(const jet::check::Report& r) {
  std::string s;
  for (const auto& p : r.problems) s += p.message + "\n";
  return s;
}

// A fixture copy with a way to find its structures.
class Copy {
 public:
  Copy(const std::string& file, const std::string& table_name)
      : db_(testsupport::read_file(testsupport::fixtures_dir() / file)),
        pager_(jet::memory_file(file, db_)),
        table_(table(table_name)) {}

  // The name must be one the catalog holds, since the entry found is used at once. Its id serves
  // as the page number of the table definition.
  jet::TableDef table(const std::string& name) const {
    const jet::Catalog cat = jet::read_catalog(pager_);
    const jet::CatalogEntry* e = cat.find(name);
    return jet::read_table_def(pager_, static_cast<uint32_t>(e->id), e->name);
  }
  const jet::Format& f() const { return pager_.format(); }
  // Points into db_ itself, so a write through it damages the bytes that the next check reads.
  uint8_t* page(uint32_t n) { return db_.data() + static_cast<size_t>(n) * f().page_size; }
  void put32(uint8_t* at, uint32_t v) {
    // Low byte first: 0x00012C00 is stored as 00 2C 01 00.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Offset in the file of bytes that a page of the pristine pager holds.
  size_t offset_of(const jet::PageRef& page, uint32_t number, const uint8_t* p) const {
    // p must lie inside the data of that same page; its distance from the page start carries over
    // to page number times page size in db_.
    return static_cast<size_t>(number) * f().page_size + static_cast<size_t>(p - page->data());
  }
  // Every live row with a memo in column "notas" stored outside the row: the
  // file offset of its 12-byte reference.
  std::vector<size_t> memo_references() const {
    std::vector<size_t> out;
    jet::RowDecoder dec(pager_, table_);
    jet::TableScan scan(pager_, table_);
    const size_t notas = *table_.find_column("notas");
    jet::RowLayout lay;
    while (scan.next()) {
      const auto& loc = scan.current();
      dec.layout(loc.bytes, loc.data_page, lay);
      const auto& fld = lay.fields[notas];
      // A null field has no reference, and one under 12 bytes cannot hold one.
      if (!fld.present || fld.length < 12) continue;
      jet::Bytes field = loc.bytes.subspan(fld.start, fld.length);
      // An inline memo keeps its text in the row, so it names no long-value row to redirect.
      if (jet::decode_long_value_ref(pager_, field, loc.data_page).kind == jet::LongValueKind::Inline)
        continue;
      out.push_back(offset_of(loc.page, loc.data_page, field.data()));
    }
    return out;
  }

  // Members are initialised in this order: the pager opens db_, and the table definition is read
  // through the pager. Reordering them would use one before it is built.
  Buffer db_;
  jet::Pager pager_;
  jet::TableDef table_;
};

TEST(Jetcheck, FixturesPass) {
  REQUIRE_FIXTURES();
  for (const auto& path : testsupport::fixture_databases()) {
    const jet::check::Report r = jet::check::check_file(path);
    EXPECT_TRUE(r.ok()) << path.filename() << ":\n" << joined(r);
    // Guards against a pass in which no table was looked at.
    EXPECT_GT(r.tables, 0u);
  }
}

TEST(Jetcheck, ReportsEachFault) {
  REQUIRE_FIXTURES();
  const struct {
    bool jet3_too;  // the case needs no memo column, so it runs on a Jet 3 file as well
    const char* what;
    const char* expect;  // part of a problem line
    std::function<void(Copy&)> damage;
  } cases[] = {
      {true, "a row marked deleted behind the indexes' back", "points to a deleted or missing row",
       [](Copy& c) {
         jet::TableScan scan(c.pager_, c.table_);
         ASSERT_TRUE(scan.next());
         const jet::RowId id = scan.current().id;
         // A row slot is two bytes, low byte first, so the +1 reaches the high byte and 0x80 sets
         // bit 15. For row 3 that is byte 7 of the row table. The index entries stay and now point
         // at a deleted row.
         c.page(id.page)[c.f().data_row_table + 2u * id.row + 1] |= 0x80;
       }},
      {true, "a stale row count", "its definition counts",
       [](Copy& c) { c.put32(c.page(c.table_.page) + c.f().tdef_row_count, c.table_.row_count + 1); }},
      // The keys stay in order; each row keeps one entry, under the other's
      // key. (A key that differs from ours but stands where ours would is
      // not damage: tests/jet/check_repair_test.cpp.)
      {true, "two entries that point at each other's rows", "does not sort where they belong",
       [](Copy& c) {
         const jet::RealIndex& idx = c.table_.real_indexes[0];
         jet::IndexPage leaf = jet::IndexPage::read(c.pager_, idx.root);
         ASSERT_TRUE(leaf.leaf());
         std::vector<jet::IndexEntry> es = leaf.entries();
         ASSERT_GE(es.size(), 3u);
         std::swap(es.front().row, es.back().row);
         // The page is written whole from the decoded entries, with the old header passed along
         // and the prefix chosen again for them.
         jet::write_index_page(c.f(), std::span<uint8_t>(c.page(idx.root), c.f().page_size), leaf.header(),
                               es, jet::choose_prefix(c.f(), es, false));
       }},
      {true, "a leaf that links to itself", "links to",
       [](Copy& c) {
         const uint32_t root = c.table_.real_indexes[1].root;
         c.put32(c.page(root) + c.f().idx_next, root);
       }},
      {false, "an index page offered for reuse", "marked free in the global usage map",
       [](Copy& c) {
         uint8_t* map = c.page(1);  // row 0 of page 1: inline map, first page, bitmap
         const uint32_t root = c.table_.real_indexes[0].root;
         // The slot is read low byte first and the mask keeps its low 13 bits, the offset,
         // dropping the flags above: 0x8FF0 gives 0x0FF0.
         const size_t start = (map[c.f().data_row_table] | map[c.f().data_row_table + 1] << 8) & 0x1FFF;
         ASSERT_EQ(map[start], 0);
         const uint32_t first = jet::u32(jet::Bytes(map, c.f().page_size), start + 1);
         // The subtraction below is unsigned and would wrap for a page before the map's first.
         ASSERT_GE(root, first);
         // The bitmap follows the type byte and the four-byte first page, hence 5. A root 19 pages
         // past the first is bit 3 of bitmap byte 2.
         map[start + 5 + (root - first) / 8] |= static_cast<uint8_t>(1u << ((root - first) % 8));
       }},
      {false, "two memos on one long-value row", "shares long-value row",
       [](Copy& c) {
         const auto refs = c.memo_references();
         ASSERT_GE(refs.size(), 2u);
         std::copy(c.db_.begin() + static_cast<ptrdiff_t>(refs[0]),
                   c.db_.begin() + static_cast<ptrdiff_t>(refs[0] + 12),
                   c.db_.begin() + static_cast<ptrdiff_t>(refs[1]));
       }},
      {false, "a memo pointing outside the long-value pages", "broken long value",
       [](Copy& c) {
         const auto refs = c.memo_references();
         ASSERT_FALSE(refs.empty());
         // Bytes 4 to 7 of the reference hold the row in the low byte and the page above it, so
         // page 0x25 shifted by 8 means page 0x25, row 0.
         c.put32(c.db_.data() + refs[0] + 4, c.table_.page << 8);  // row 0 of the tdef page
       }},
  };
  for (const auto& k : cases) {
    for (bool jet3 : {false, true}) {
      if (jet3 && !k.jet3_too) continue;
      // A new copy for each run, so the damage of one case never reaches the next.
      Copy copy(jet3 ? "access/indexTestV1997.mdb" : "clientes/clientes-edge-v2000.mdb",
                jet3 ? "Table1" : "trabajos");
      // Without a clean start, a problem found later could not be put down to the damage.
      ASSERT_TRUE(check(copy.db_).ok());
      // A failed ASSERT inside a damage function leaves only that function; the check below still
      // runs.
      k.damage(copy);
      const jet::check::Report r = check(copy.db_);
      // Any problem line may hold the fragment, and further problems are allowed, as one damage
      // can upset several checks.
      EXPECT_NE(joined(r).find(k.expect), std::string::npos) << k.what << (jet3 ? " (Jet 3)" : "") << ":\n"
                                                             << joined(r);
    }
  }
}

TEST(Jetcheck, UnreadableFileIsOneProblem) {
  testsupport::TempDir dir;
  // A hundred bytes of 'A' are no database, and the failure to open must come back as a reported
  // problem, not as an exception.
  testsupport::write_file(dir.path() / "x.mdb", Buffer(100, 0x41));
  const jet::check::Report r = jet::check::check_file(dir.path() / "x.mdb");
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].kind, jet::check::ProblemKind::FileUnreadable);
  EXPECT_NE(r.problems[0].message.find("cannot be opened"), std::string::npos);
}

}  // namespace
