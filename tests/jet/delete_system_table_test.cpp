// Deletions never reach a system table, nor a table whose catalog entry or
// definition says it is one: they are refused with a clear error, and the
// file is left byte for byte as it was.
#include <gtest/gtest.h>

#include <functional>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/query/delete_statement.h"
#include "jet/rows/row_decoder.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"

namespace {

using namespace querytest;

struct SystemTables : ::testing::TestWithParam<jet::Version> {
  testsupport::TempDir dir;
  std::filesystem::path path = dir.path() / "clientes.mdb";
  void SetUp() override { build_clients(path, GetParam(), false); }

  // Where in the file the value of `column` of the catalog row named
  // `name` starts.
  size_t catalog_field(const std::string& name, const char* column) {
    auto db = jet::Database::open(path);
    const jet::TableDef& cat = db->table("MSysObjects");
    const size_t name_col = *cat.find_column("Name"), col = *cat.find_column(column);
    jet::RowDecoder dec(jet::pager_of(*db), cat);
    std::vector<jet::Value> row;
    size_t at = 0;
    jet::scan_rows(*db, cat, [&](const jet::RowLocation& loc) {
      dec.decode(loc.bytes, loc.data_page, row);
      if (row[name_col].s != name) return;
      jet::RowLayout lay;
      dec.layout(loc.bytes, loc.data_page, lay);
      at = size_t{loc.data_page} * jet::pager_of(*db).page_size() +
           static_cast<size_t>(loc.bytes.data() - jet::Bytes(*loc.page).data()) + lay.fields[col].start;
    });
    EXPECT_NE(at, 0u) << "no catalog row " << name;
    return at;
  }
  uint32_t tdef_page(const char* table) {
    auto db = jet::Database::open(path);
    return db->table(table).page;
  }
  void make_writable() {
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  size_t page_size() const { return GetParam() == jet::Version::Jet3 ? 2048 : 4096; }
  size_t table_type_offset() const { return GetParam() == jet::Version::Jet3 ? 0x14 : 0x28; }

  // Every way of deleting from `table` is refused with `code`, and the
  // file does not change.
  void expect_refused(const std::string& table, jet::ErrorCode code, const std::string& phrase) {
    const auto bytes = testsupport::read_file(path);
    auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
    // A statement is refused even when it would find no row; the other
    // ways need one.
    std::optional<jet::RowId> first;
    jet::scan_rows(*db, db->table(table), [&](const jet::RowLocation& loc) {
      if (!first) first = loc.id;
    });
    std::vector<std::function<void()>> ways = {
        [&] { jet::execute_delete(*db, "DELETE FROM [" + table + "]"); },
    };
    if (first) {
      ways.push_back([&] { db->open_recordset("[" + table + "]")->delete_current(); });
      ways.push_back([&] { db->delete_row(db->table(table), *first); });
    }
    if (table == "MSysObjects")
      ways.push_back([&] { jet::execute_delete(*db, "DELETE FROM MSysObjects WHERE Name = 'trabajos'"); });
    for (size_t i = 0; i < ways.size(); ++i) {
      SCOPED_TRACE("way " + std::to_string(i));
      try {
        ways[i]();
        ADD_FAILURE() << "deleting from " << table << " was not refused";
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), code) << e.what();
        EXPECT_NE(std::string(e.what()).find(phrase), std::string::npos) << e.what();
      }
    }
    db.reset();
    EXPECT_EQ(testsupport::read_file(path), bytes);
  }
};

TEST_P(SystemTables, DeletionsFromSystemTablesAreRefused) {
  make_writable();
  for (const char* t : {"MSysObjects", "MSysQueries", "msysaces", "MSysRelationships"}) {
    SCOPED_TRACE(t);
    expect_refused(t, jet::ErrorCode::InvalidArgument, "is a system table");
  }
  // The user's tables are still deletable.
  auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
  EXPECT_EQ(jet::execute_delete(*db, "DELETE FROM trabajos WHERE codcli = 8"), 3u);
}

TEST_P(SystemTables, TablesWhoseCatalogEntryDoesNotCheckOutAreRefused) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    jet::ErrorCode code;
    const char* phrase;
  };
  const size_t id_of_trabajos = catalog_field("trabajos", "Id");
  const size_t id_of_catalog = catalog_field("MSysObjects", "Id");
  const size_t id_of_queries = catalog_field("MSysQueries", "Id");
  const size_t flags_of_trabajos = catalog_field("trabajos", "Flags");
  const uint32_t queries_page = tdef_page("MSysQueries");
  const size_t trabajos_tdef = tdef_page("trabajos") * page_size();
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
  };
  const Case cases[] = {
      // The catalog's own definition page, given to a user table (and the
      // catalog's row moved aside, so that no two rows share it).
      {"the definition page of MSysObjects",
       [&](std::vector<uint8_t>& b) {
         put32(b, id_of_trabajos, 2);
         put32(b, id_of_catalog, 0x7FFF0000);
       },
       jet::ErrorCode::Corrupt, "the one of MSysObjects"},
      {"the definition page of MSysQueries",
       [&](std::vector<uint8_t>& b) {
         put32(b, id_of_trabajos, queries_page);
         put32(b, id_of_queries, 0x7FFF0000);
       },
       jet::ErrorCode::Corrupt, "not that of a user table"},
      {"a definition that says system table",
       [&](std::vector<uint8_t>& b) { b[trabajos_tdef + table_type_offset()] = 0x53; },
       jet::ErrorCode::Corrupt, "not that of a user table"},
      {"flagged system in the catalog",
       [&](std::vector<uint8_t>& b) { put32(b, flags_of_trabajos, 0x80000000u); },
       jet::ErrorCode::InvalidArgument, "is a system table"},
  };
  const auto clean = testsupport::read_file(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = clean;
    c.damage(bytes);
    testsupport::write_file(path, bytes);
    make_writable();
    expect_refused("trabajos", c.code, c.phrase);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, SystemTables, ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
