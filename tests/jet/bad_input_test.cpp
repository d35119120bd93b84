// Bad input: foreign, empty, truncated, newer-format, protected and damaged
// files. Each must give a jet::Error that names the file and says what is
// wrong, never a crash or a hang, and must leave the file byte for byte as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "jet/build/builder.h"
#include "jet/data/make_value.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/storage/file.h"
#include "jet/storage/rc4.h"
#include "tests/jet/crafted_db.h"
#include "tests/support/built_db.h"
#include "tests/support/fixtures.h"
#include "tools/dump/canonical_json.h"

namespace {

namespace fs = std::filesystem;
using crafted::Buffer;
using crafted::get16;
using crafted::get32;
using crafted::page_at;
using crafted::put16;
using crafted::put32;
using crafted::row_pointer;

std::string open_and_dump(const fs::path& path, jet::OpenMode mode) {
  auto db = jet::Database::open(path, mode);
  std::ostringstream out;
  jetdump::dump(*db, out);
  return out.str();
}

// Writes `bytes` to a temporary file, opens it (read-only, and shared for
// update as the program does) and dumps it, and checks the error and that
// nothing was written.
void expect_refused(const Buffer& bytes, const std::string& phrase, jet::ErrorCode code) {
  testsupport::TempDir dir;
  const fs::path path = dir.path() / "damaged.mdb";
  testsupport::write_file(path, bytes);
  for (const jet::OpenMode mode : {jet::OpenMode::ReadOnly, jet::OpenMode::SharedUpdate}) {
    SCOPED_TRACE(mode == jet::OpenMode::ReadOnly ? "read-only" : "shared for update");
    try {
      std::string dump = open_and_dump(path, mode);
      ADD_FAILURE() << "opened and dumped without an error; expected \"" << phrase << "\"; dump starts "
                    << dump.substr(0, 400);
    } catch (const jet::Error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(jet::path_to_utf8(path)), std::string::npos)
          << "message does not name the file: " << what;
      EXPECT_NE(what.find(phrase), std::string::npos) << "expected \"" << phrase << "\" in: " << what;
      EXPECT_EQ(e.code(), code) << jet::to_string(e.code()) << ": " << what;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "an exception that is not a jet::Error: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "an unknown exception";
    }
    EXPECT_EQ(testsupport::read_file(path), bytes) << "reading changed the file";
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path(), path) << "reading left a file beside the database";
  }
}

struct Case {
  const char* name;
  std::function<void(Buffer&)> damage;
  const char* phrase;
  jet::ErrorCode code = jet::ErrorCode::Corrupt;
};

void run_cases(const Buffer& original, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer bytes = original;
    c.damage(bytes);
    ASSERT_NE(bytes, original) << "the damage changed nothing";
    expect_refused(bytes, c.phrase, c.code);
  }
}

// --- Where things are in the crafted database -----------------------------

size_t tdef_at(uint32_t page) {
  return page_at(page);
}

// Offset of column descriptor `i` (storage order) of a Jet 4 tdef without indexes.
size_t column_desc(uint32_t tdef_page, size_t i) {
  return tdef_at(tdef_page) + 0x3F + 25 * i;
}

struct RowBounds {
  size_t start, end;  // file offsets
};
RowBounds row_bounds(const Buffer& db, uint32_t page, uint8_t r) {
  const size_t start = crafted::row_offset(db, page, r);
  const size_t end = r == 0 ? page_at(page) + crafted::kPageSize : crafted::row_offset(db, page, r - 1);
  return {start, end};
}

// File offsets inside a Jet 4 row: its variable count, and the offset-table
// entry of slot `slot` (slot == V is the end-of-data entry).
size_t var_count_at(const Buffer& db, uint32_t page, uint8_t r) {
  RowBounds b = row_bounds(db, page, r);
  const size_t mask = (get16(db, b.start) + 7u) / 8u;
  return b.end - mask - 2;
}
size_t var_entry_at(const Buffer& db, uint32_t page, uint8_t r, size_t slot) {
  return var_count_at(db, page, r) - 2 - 2 * slot;
}
// File offset of the data of variable slot `slot` of a row.
size_t var_field(const Buffer& db, uint32_t page, uint8_t r, size_t slot) {
  return row_bounds(db, page, r).start + get16(db, var_entry_at(db, page, r, slot));
}

// The memo reference of a row of table T (variable slot 1).
size_t memo_ref(const Buffer& db, uint8_t r) {
  return var_field(db, crafted::kTableData, r, 1);
}

// Rewrites the memo length, keeping its storage kind.
void set_memo_length(Buffer& db, uint8_t r, uint32_t length) {
  const size_t at = memo_ref(db, r);
  put32(db, at, (get32(db, at) & 0xC0000000u) | length);
}

size_t usage_map_row(const Buffer& db, uint8_t r) {
  return crafted::row_offset(db, crafted::kMapPage, r);
}

// --- The crafted database itself ------------------------------------------

TEST(CraftedDatabase, DumpsEveryRowKind) {
  // The damaged cases below only mean something if the undamaged file reads.
  auto db = jet::Database::open(jet::memory_file("crafted.mdb", crafted::build()));
  std::ostringstream out;
  jetdump::dump(*db, out);
  EXPECT_EQ(out.str(),
            "{\"format\":\"JET4\",\"tables\":{\n"
            "\"T\":{\"columns\":[{\"name\":\"id\",\"type\":\"LONG\"},{\"name\":\"name\",\"type\":\"TEXT\"},"
            "{\"name\":\"notes\",\"type\":\"MEMO\"},{\"name\":\"flag\",\"type\":\"BOOLEAN\"}],\"skipped\":[],"
            "\"rows\":[\n"
            "[1,\"alpha\",\"short\",true],\n"
            "[2,\"beta\",\"" +
                crafted::kSingleMemo +
                "\",false],\n"
                "[3,\"gamma\",\"" +
                crafted::kChainHead + crafted::kChainTail +
                "\",true],\n"
                "[4,\"delta\",null,false]\n"
                "]}\n"
                "},\"queries\":{}}\n");
}

// --- Not a database, empty, truncated --------------------------------------

TEST(BadInput, ForeignEmptyAndTruncatedFiles) {
  const Buffer db = crafted::build();
  auto text = [](size_t n) {
    const std::string s = "Dear customer, this is a letter and not a database at all. ";
    Buffer b;
    while (b.size() < n) b.insert(b.end(), s.begin(), s.end());
    b.resize(n);
    return b;
  };
  auto png = [] {
    Buffer b(3 * 4096, 0);
    const uint8_t sig[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
    std::memcpy(b.data(), sig, sizeof sig);
    return b;
  };
  auto prefix = [&](size_t n) { return Buffer(db.begin(), db.begin() + static_cast<ptrdiff_t>(n)); };
  struct FileCase {
    const char* name;
    Buffer bytes;
    const char* phrase;
  } cases[] = {
      {"text", text(10000), "not an Access database"},
      {"short text", text(40), "too short to be an Access database"},
      {"png", png(), "not an Access database"},
      {"empty", {}, "the file is empty"},
      {"one byte", {0}, "too short to be an Access database"},
      {"header start only", prefix(100), "too short to be an Access database"},
      {"shorter than a page", prefix(3000), "the file is truncated"},
      {"two pages", prefix(2 * 4096), "less than the three pages"},
      {"cut mid-page", prefix(5 * 4096 + 1000), "not a whole number of 4096-byte pages"},
      {"cut one byte short", prefix(db.size() - 1), "not a whole number of 4096-byte pages"},
      // After page 2 the catalog's own usage map (page 3) is gone.
      {"cut after page 2", prefix(3 * 4096), "page 3 past the end of the file"},
      // After page 5 the table's data page is gone: its usage map still lists it.
      {"cut after page 5", prefix(6 * 4096), "page 6"},
      // Only the long-value page is gone.
      {"cut after page 6", prefix(7 * 4096), "page 7 past the end of the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(c.bytes, c.phrase, jet::ErrorCode::Corrupt);
  }
}

// A length that is not a whole number of pages: a file cut inside its last
// page is called truncated; bytes after the last whole page that begin no
// page (a database page begins with its type, 1 to 5, and the byte 1) are
// called bytes too many. Encoded files are told apart the same way, their
// last page decoded first.
TEST(BadInput, LengthNotAWholeNumberOfPages) {
  auto build = [](jet::Version v) {
    return testsupport::built_bytes(v, [](jet::Builder& b) {
      const auto t =
          b.add_table({"t", {{"id", jet::ColumnType::Long}, {"s", jet::ColumnType::Text, 50}}, {}});
      for (int i = 0; i < 30; ++i) {
        const jet::Value row[] = {jet::make_long(i), jet::make_text("fila " + std::to_string(i))};
        b.add_row(t, row);
      }
    });
  };
  struct Source {
    const char* name;
    jet::Version version;
    uint32_t key;
  } sources[] = {{"Jet 3", jet::Version::Jet3, 0},
                 {"Jet 4", jet::Version::Jet4, 0},
                 {"Jet 3 encoded", jet::Version::Jet3, 0x5EC0DE11},
                 {"Jet 4 encoded", jet::Version::Jet4, 0x0BADF00D}};
  for (const Source& src : sources) {
    SCOPED_TRACE(src.name);
    Buffer db = build(src.version);
    if (src.key != 0) db = testsupport::with_key(db, src.key);
    const size_t ps = src.version == jet::Version::Jet3 ? 2048 : 4096;
    const size_t pages = db.size() / ps;
    ASSERT_EQ(db.size() % ps, 0u);
    auto cut = [&](size_t n) { return Buffer(db.begin(), db.begin() + static_cast<ptrdiff_t>(n)); };
    auto extended = [&](const Buffer& extra) {
      Buffer b = db;
      b.insert(b.end(), extra.begin(), extra.end());
      return b;
    };
    // The first bytes of a page as stored: the last page's own, moved one
    // page on and encoded with that page's key.
    auto page_start = [&](size_t n) {
      Buffer head(db.end() - static_cast<ptrdiff_t>(ps), db.end() - static_cast<ptrdiff_t>(ps - n));
      if (src.key != 0) {
        jet::apply_page_key(src.key, static_cast<uint32_t>(pages - 1), head);
        jet::apply_page_key(src.key, static_cast<uint32_t>(pages), head);
      }
      return head;
    };
    auto length = [&](size_t size) {
      return "its length " + std::to_string(size) + " is not a whole number of " + std::to_string(ps) +
             "-byte pages";
    };
    auto truncated = [&](size_t size) {
      return "the file is truncated: " + length(size) + ", and its last page (page " +
             std::to_string(size / ps) + ") breaks off after " + std::to_string(size % ps) + " of its bytes";
    };
    auto too_long = [&](size_t size, const std::string& bytes) {
      return "the file is longer than its pages: " + length(size) + ", and " + bytes +
             " its last page (page " + std::to_string(size / ps - 1) + ")";
    };
    const std::string stray = "\r\nFIN\r\n";
    struct SizeCase {
      const char* name;
      Buffer bytes;
      std::string message;
    } cases[] = {
        {"7 stray bytes after the last page", extended(Buffer(stray.begin(), stray.end())),
         too_long(db.size() + 7, "7 bytes that begin no page follow")},
        {"one zero byte after the last page", extended({0}),
         too_long(db.size() + 1, "1 byte that begins no page follows")},
        {"a page less one byte of zeros after the last page", extended(Buffer(ps - 1, 0)),
         too_long(db.size() + ps - 1, std::to_string(ps - 1) + " bytes that begin no page follow")},
        {"the first 100 bytes of one more page", extended(page_start(100)), truncated(db.size() + 100)},
        {"cut one byte short", cut(db.size() - 1), truncated(db.size() - 1)},
        {"cut in the middle of the last page", cut(db.size() - ps / 2), truncated(db.size() - ps / 2)},
        {"cut after two bytes of the last page", cut(db.size() - ps + 2), truncated(db.size() - ps + 2)},
    };
    for (const SizeCase& c : cases) {
      SCOPED_TRACE(c.name);
      expect_refused(c.bytes, c.message, jet::ErrorCode::Corrupt);
    }
  }
}

// --- Newer formats, protected files and keys that decode nothing -----------

Buffer jet3_header_file() {
  Buffer b(3 * 2048, 0);
  b[1] = 0x01;
  const char name[] = "Standard Jet DB";
  std::memcpy(b.data() + 4, name, sizeof name);
  put32(b, 0x14, 0);
  jet::toggle_header_mask(b, jet::Version::Jet3);  // the stored form of an all-zero header region
  crafted::edit_header(b, jet::Version::Jet3, [](Buffer& h) {
    put16(h, 0x3A, 1033);
    put16(h, 0x3C, 1252);
  });
  return b;
}

void set_engine_name(Buffer& b, const char* name) {
  std::memset(b.data() + 4, 0, 16);
  std::memcpy(b.data() + 4, name, std::strlen(name) + 1);
}

// XORs the Jet 4 password field with the pattern taken from the creation date.
void set_jet4_password(Buffer& b, const std::string& password) {
  crafted::edit_header(b, jet::Version::Jet4, [&](Buffer& h) {
    double date;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(h[0x72 + static_cast<size_t>(i)]) << (8 * i);
    std::memcpy(&date, &bits, sizeof date);
    const auto day = static_cast<uint32_t>(date);
    for (size_t i = 0; i < 40; ++i) {
      const uint8_t plain = i / 2 < password.size() && i % 2 == 0 ? static_cast<uint8_t>(password[i / 2]) : 0;
      h[0x42 + i] = plain ^ static_cast<uint8_t>(day >> (8 * (i % 4)));
    }
  });
}

void set_jet3_password(Buffer& b, const std::string& password) {
  crafted::edit_header(b, jet::Version::Jet3, [&](Buffer& h) {
    for (size_t i = 0; i < 20; ++i) h[0x42 + i] = i < password.size() ? static_cast<uint8_t>(password[i]) : 0;
  });
}

void set_db_key(Buffer& b, jet::Version v, uint32_t key) {
  crafted::edit_header(b, v, [&](Buffer& h) { put32(h, 0x3E, key); });
}

TEST(BadInput, NewerFormatsPasswordsAndKeys) {
  using jet::ErrorCode;
  using jet::Version;
  const auto NS = ErrorCode::NotSupported;
  run_cases(
      crafted::build(),
      {
          {"ACE signature, version 2",
           [](Buffer& b) {
             set_engine_name(b, "Standard ACE DB");
             put32(b, 0x14, 2);
           },
           "Access 2007 or later", NS},
          {"ACE signature, version 3",
           [](Buffer& b) {
             set_engine_name(b, "Standard ACE DB");
             put32(b, 0x14, 3);
           },
           "Access 2007 or later", NS},
          {"Jet signature, version 2", [](Buffer& b) { put32(b, 0x14, 2); }, "newer than Access 2003", NS},
          {"Jet signature, version 0x105", [](Buffer& b) { put32(b, 0x14, 0x105); }, "newer than Access 2003",
           NS},
          {"MSISAM", [](Buffer& b) { set_engine_name(b, "MSISAM Database"); }, "MSISAM", NS},
          {"page 0 not a header", [](Buffer& b) { b[0] = 0x01; }, "no Jet signature"},
          {"Jet 4 password", [](Buffer& b) { set_jet4_password(b, "secret"); }, "protected by a password",
           NS},
          {"Jet 4 password of one character", [](Buffer& b) { set_jet4_password(b, "x"); },
           "protected by a password", NS},
          {"Jet 4 password field not masked with the date",
           [](Buffer& b) {
             crafted::edit_header(b, Version::Jet4, [](Buffer& h) { std::memset(h.data() + 0x42, 0, 40); });
           },
           "protected by a password", NS},
          // A key on a plain file is a damaged header: its pages do not
          // decode under it.
          {"Jet 4 key on a plain file", [](Buffer& b) { set_db_key(b, Version::Jet4, 0x12345678); },
           "do not decode with the key in its header"},
          {"Jet 4 key in the high byte only", [](Buffer& b) { set_db_key(b, Version::Jet4, 1u << 24); },
           "do not decode with the key in its header"},
      });
  run_cases(
      jet3_header_file(),
      {
          {"Jet 3 password", [](Buffer& b) { set_jet3_password(b, "abc"); }, "protected by a password", NS},
          {"Jet 3 password in the last byte",
           [](Buffer& b) { crafted::edit_header(b, Version::Jet3, [](Buffer& h) { h[0x42 + 19] = 'z'; }); },
           "protected by a password", NS},
          {"Jet 3 key on a plain file", [](Buffer& b) { set_db_key(b, Version::Jet3, 0xCAFE); },
           "do not decode with the key in its header"},
          {"Jet 3 ACE", [](Buffer& b) { set_engine_name(b, "Standard ACE DB"); }, "Access 2007 or later", NS},
      });
}

// --- Damaged structures ------------------------------------------------------

TEST(BadInput, DamagedTableDefinitions) {
  using namespace crafted;
  const Buffer db = build();
  // A copy of the table's tdef page at the end of the file, chained back to it.
  auto with_extra_tdef = [](Buffer& b, uint32_t next) {
    const size_t extra = b.size();
    b.resize(b.size() + kPageSize, 0);
    b[extra] = 0x02;
    b[extra + 1] = 0x01;
    put32(b, extra + 4, next);
    return static_cast<uint32_t>(extra / kPageSize);
  };
  run_cases(
      db,
      {
          {"catalog continuation past the end", [](Buffer& b) { put32(b, tdef_at(kCatalogTdef) + 4, 1000); },
           "page 1000 past the end of the file"},
          {"table continuation past the end",
           [](Buffer& b) { put32(b, tdef_at(kTableTdef) + 4, 0x00FFFFFF); }, "past the end of the file"},
          {"table continuation is a data page",
           [](Buffer& b) { put32(b, tdef_at(kTableTdef) + 4, kTableData); },
           "expected table definition page"},
          {"catalog tdef chain loops on itself",
           [](Buffer& b) { put32(b, tdef_at(kCatalogTdef) + 4, kCatalogTdef); },
           "loop in the table definition page chain"},
          {"table tdef chain loops over two pages",
           [&](Buffer& b) {
             const uint32_t extra = with_extra_tdef(b, kTableTdef);
             put32(b, tdef_at(kTableTdef) + 4, extra);
           },
           "loop in the table definition page chain"},
          {"tdef length beyond its pages", [](Buffer& b) { put32(b, tdef_at(kTableTdef) + 8, 100000); },
           "exceeds its pages"},
          {"tdef length huge", [](Buffer& b) { put32(b, tdef_at(kCatalogTdef) + 8, 0xFFFFFFF0u); },
           "exceeds its pages"},
          {"tdef length too short for its columns",
           [](Buffer& b) { put32(b, tdef_at(kTableTdef) + 8, 0x50); }, "is cut short"},
          {"column count beyond the tdef", [](Buffer& b) { put16(b, tdef_at(kTableTdef) + 0x2D, 2000); },
           "is cut short"},
          {"real index count implausible", [](Buffer& b) { put32(b, tdef_at(kTableTdef) + 0x33, 100000); },
           "implausible index count"},
          {"logical index count implausible",
           [](Buffer& b) { put32(b, tdef_at(kCatalogTdef) + 0x2F, 0x7FFFFFFF); }, "implausible index count"},
          {"column name longer than the tdef",
           [](Buffer& b) { put16(b, column_desc(kTableTdef, 4), 0xFFF0); }, "is cut short"},
          {"two columns with one number", [](Buffer& b) { put16(b, column_desc(kTableTdef, 2) + 5, 1); },
           "share column number 1"},
          {"catalog without its Name column",
           [](Buffer& b) {
             // Names follow the 5 descriptors: "Id" (2+4 bytes), "ParentId" (2+16), then "Name".
             b[column_desc(kCatalogTdef, 5) + 6 + 18 + 2 + 2] = 'o';
           },
           "the catalog has no column Name"},
          {"fixed column beyond the row", [](Buffer& b) { put16(b, column_desc(kTableTdef, 0) + 21, 3000); },
           "fixed column 'id' lies outside the row"},
          {"fixed column longer than the row",
           [](Buffer& b) { put16(b, column_desc(kTableTdef, 0) + 23, 60000); },
           "fixed column 'id' lies outside the row"},
      });
}

TEST(BadInput, DamagedUsageMapsAndCatalog) {
  using namespace crafted;
  const Buffer db = build();
  run_cases(
      db,
      {
          {"catalog map pointer past the end",
           [](Buffer& b) { put32(b, tdef_at(kCatalogTdef) + 0x37, row_pointer(5000, 0)); },
           "page 5000 past the end of the file"},
          {"table map pointer past the end",
           [](Buffer& b) { put32(b, tdef_at(kTableTdef) + 0x37, row_pointer(0xFFFFFF, 0)); },
           "past the end of the file"},
          {"table map row missing",
           [](Buffer& b) { put32(b, tdef_at(kTableTdef) + 0x37, row_pointer(kMapPage, 40)); },
           "usage map refers to row 40 but the page has 4 rows"},
          {"table map on a tdef page",
           [](Buffer& b) { put32(b, tdef_at(kTableTdef) + 0x37, row_pointer(kTableTdef, 0)); },
           "expected a data page, found page type 2"},
          {"reference map with a bitmap page past the end",
           [&](Buffer& b) {
             const size_t m = usage_map_row(b, kTableOwnedMapRow);
             b[m] = 1;
             put32(b, m + 1, 9999);
           },
           "page 9999 past the end of the file"},
          {"reference map with a bitmap page of the wrong type",
           [&](Buffer& b) {
             const size_t m = usage_map_row(b, kTableOwnedMapRow);
             b[m] = 1;
             put32(b, m + 1, kTableData);
           },
           "usage map bitmap page has type 1"},
          {"unknown map type", [&](Buffer& b) { b[usage_map_row(b, kTableOwnedMapRow)] = 7; },
           "unknown usage map type 7"},
          {"inline map shorter than its header",
           [&](Buffer& b) {
             // Map row 2 shrinks to 3 bytes; row 3 grows into the gap.
             put16(b, slot_offset(kMapPage, kTableOwnedMapRow),
                   static_cast<uint32_t>(usage_map_row(b, kTableOwnedMapRow - 1) - page_at(kMapPage) - 3));
           },
           "inline usage map shorter than its header"},
          {"table map lists a page past the end",
           [&](Buffer& b) {
             const size_t m = usage_map_row(b, kTableOwnedMapRow);
             b[m + 5 + 1] = 0x02;  // page 9 of 8
           },
           "page 9"},
          {"table id past the end",
           [&](Buffer& b) { put32(b, row_bounds(b, kCatalogData, kTableEntryRow).start + 2, 100000); },
           "invalid definition page 100000"},
          {"table id negative",
           [&](Buffer& b) { put32(b, row_bounds(b, kCatalogData, kTableEntryRow).start + 2, 0xFFFFFFF0u); },
           "invalid definition page -16"},
          {"table id names a data page",
           [&](Buffer& b) { put32(b, row_bounds(b, kCatalogData, kTableEntryRow).start + 2, kTableData); },
           "expected table definition page"},
          {"catalog without a Tables container",
           [&](Buffer& b) { b[var_field(b, kCatalogData, kTablesContainerRow, 0) + 2] = 'x'; },
           "the catalog has no Tables container"},
          {"two tables share a definition page",
           [](Buffer& b) {
             data_page(b, kCatalogData, kCatalogTdef,
                       {catalog_row(kTablesContainerId, 0x0F000000, 3, "Tables"),
                        catalog_row(kTableTdef, kTablesContainerId, 1, "T"),
                        catalog_row(kTableTdef, kTablesContainerId, 1, "T copy")});
           },
           "two tables of the catalog share the definition page 5"},
          {"catalog data page of the wrong type", [](Buffer& b) { b[page_at(kCatalogData)] = 0x05; },
           "the catalog has no Tables container"},
      });
}

TEST(BadInput, DamagedDataPagesAndRows) {
  using namespace crafted;
  const Buffer db = build();
  run_cases(
      db,
      {
          {"row count beyond the page", [](Buffer& b) { put16(b, page_at(kTableData) + 0x0C, 3000); },
           "row count 3000 does not fit the page"},
          {"catalog row count beyond the page",
           [](Buffer& b) { put16(b, page_at(kCatalogData) + 0x0C, 0xFFFF); },
           "row count 65535 does not fit the page"},
          {"row offset beyond the page", [](Buffer& b) { put16(b, slot_offset(kTableData, 1), 0x1FFF); },
           "row 1 has bad bounds"},
          {"row offset beyond the page, deleted flag",
           [](Buffer& b) { put16(b, slot_offset(kTableData, 1), 0x9FF0); }, "row 1 has bad bounds"},
          {"row offset inside the offset table",
           [](Buffer& b) { put16(b, slot_offset(kTableData, 0), 0x0004); }, "row 0 has bad bounds"},
          {"row ends before it starts",
           [](Buffer& b) { put16(b, slot_offset(kTableData, 2), get16(b, slot_offset(kTableData, 1)) + 8); },
           "row 2 has bad bounds"},
          {"catalog row offset beyond the page",
           [](Buffer& b) { put16(b, slot_offset(kCatalogData, 0), 0x1800); }, "row 0 has bad bounds"},
          {"row of one byte",
           [](Buffer& b) { put16(b, slot_offset(kTableData, 1), get16(b, slot_offset(kTableData, 0)) - 1); },
           "row shorter than its column count"},
          {"column count larger than the table's",
           [](Buffer& b) { put16(b, row_bounds(b, kTableData, 0).start, 5); },
           "row has 5 columns, more than the 4 of table 'T'"},
          {"column count larger than the row",
           [](Buffer& b) {
             put16(b, tdef_at(kTableTdef) + 0x29, 0xFFFF);  // max column count
             put16(b, row_bounds(b, kTableData, 0).start, 0xFFFF);
           },
           "null mask does not fit the row"},
          {"variable count larger than the row",
           [](Buffer& b) { put16(b, var_count_at(b, kTableData, 0), 500); },
           "variable offset table does not fit"},
          {"variable offsets out of order",
           [](Buffer& b) {
             const size_t s0 = var_entry_at(b, kTableData, 0, 0), s1 = var_entry_at(b, kTableData, 0, 1);
             const uint16_t a = get16(b, s0), c = get16(b, s1);
             put16(b, s0, c);
             put16(b, s1, a);
           },
           "variable offsets are out of order or outside the row"},
          {"end of variable data outside the row",
           [](Buffer& b) { put16(b, var_entry_at(b, kTableData, 0, 2), 0xFFFF); },
           "variable offsets are out of order or outside the row"},
          {"catalog name offset outside the row",
           [](Buffer& b) { put16(b, var_entry_at(b, kCatalogData, 1, 0), 0x7000); },
           "variable offsets are out of order or outside the row"},
      });
}

TEST(BadInput, DamagedOverflowRows) {
  using namespace crafted;
  const Buffer db = build();
  auto point_overflow_at = [](uint32_t page, uint8_t r) {
    return [=](Buffer& b) { put32(b, row_bounds(b, kTableData, kOverflowRow).start, row_pointer(page, r)); };
  };
  run_cases(db,
            {
                {"overflow pointer past the end", point_overflow_at(70000, kOverflowTarget),
                 "page 70000 past the end of the file"},
                {"overflow pointer to a missing row", point_overflow_at(kTableData, 50), "missing row 50"},
                {"overflow row points at itself", point_overflow_at(kTableData, kOverflowRow),
                 "overflow row chain is too long or loops"},
                {"overflow into another table", point_overflow_at(kCatalogData, 0),
                 "overflow row points into a page of another table"},
                {"overflow to a tdef page", point_overflow_at(kTableTdef, 0), "expected a data page"},
                {"overflow row too short for its pointer",
                 [](Buffer& b) {
                   put16(b, slot_offset(kTableData, kOverflowRow),
                         (get16(b, slot_offset(kTableData, kOverflowRow - 1)) - 2u) | 0x4000u);
                 },
                 "overflow row 3 is too short"},
            });
}

TEST(BadInput, DamagedLongValues) {
  using namespace crafted;
  const Buffer db = build();
  auto point_memo_at = [](uint8_t r, uint32_t page, uint8_t lval_row) {
    return [=](Buffer& b) { put32(b, memo_ref(b, r) + 4, row_pointer(page, lval_row)); };
  };
  // The next-pointer of the last chunk of the chained memo.
  auto chain_tail_next = [](const Buffer& b) { return row_bounds(b, kLvalPage, 2).start; };
  run_cases(
      db,
      {
          {"single-row memo past the end", point_memo_at(kSingleMemoRow, 0x123456, 0),
           "past the end of the file"},
          {"chained memo past the end", point_memo_at(kChainMemoRow, 9, 0), "page 9 past the end"},
          {"memo row missing", point_memo_at(kSingleMemoRow, kLvalPage, 30),
           "long value refers to row 30 but the page has 3 rows"},
          {"memo on a table page", point_memo_at(kSingleMemoRow, kTableData, 0), "not a long-value page"},
          {"memo on a tdef page", point_memo_at(kChainMemoRow, kTableTdef, 0), "expected a data page"},
          {"memo length beyond the file", [](Buffer& b) { set_memo_length(b, kChainMemoRow, 0x3FFFFFFF); },
           "long value length exceeds the file"},
          {"single-row memo longer than its row", [](Buffer& b) { set_memo_length(b, kSingleMemoRow, 4000); },
           "long value row is shorter than the value's length"},
          {"chain ends before its length", [](Buffer& b) { set_memo_length(b, kChainMemoRow, 20000); },
           "long value chain ends before its stated length"},
          {"chain loops back to its first row",
           [&](Buffer& b) {
             set_memo_length(b, kChainMemoRow, 20000);
             put32(b, chain_tail_next(b), row_pointer(kLvalPage, 1));
           },
           "loop in a long value chain"},
          {"chain row points at itself",
           [&](Buffer& b) {
             set_memo_length(b, kChainMemoRow, 20000);
             put32(b, chain_tail_next(b), row_pointer(kLvalPage, 2));
           },
           "loop in a long value chain"},
          {"chain continues past the end",
           [&](Buffer& b) {
             set_memo_length(b, kChainMemoRow, 20000);
             put32(b, chain_tail_next(b), row_pointer(4000, 0));
           },
           "page 4000 past the end"},
          {"inline memo longer than its field", [](Buffer& b) { set_memo_length(b, kInlineMemoRow, 5000); },
           "inline long value longer than its field"},
          {"unknown storage kind", [](Buffer& b) { b[memo_ref(b, kInlineMemoRow) + 3] |= 0xC0; },
           "unknown long value storage kind"},
          {"memo reference shorter than 12 bytes",
           [](Buffer& b) {
             // The memo is the last variable field: move the end of data into it.
             const size_t eod = var_entry_at(b, kTableData, kChainMemoRow, 2);
             put16(b, eod, get16(b, eod) - 5);
           },
           "long value reference shorter than 12 bytes"},
      });
}

// --- Damaged copies of real files --------------------------------------------

struct FixtureFile {
  const char* name;
  jet::Version version;
};

Buffer fixture_bytes(const char* name) {
  for (const auto& p : testsupport::fixture_databases())
    if (p.filename() == name) return testsupport::read_file(p);
  return {};
}

// A real database's first user table, for damage aimed at its structures.
struct FirstTable {
  uint32_t tdef = 0;
  jet::RowPointer owned_map;
  size_t row_at = 0;  // file offset of the first row of a scan
  size_t row_length = 0;
};
FirstTable first_table(const Buffer& bytes) {
  auto db = jet::Database::open(jet::memory_file("copy.mdb", bytes));
  const auto tables = db->catalog().user_tables();
  EXPECT_FALSE(tables.empty());
  const jet::TableDef& t = db->table(tables.front()->name);
  EXPECT_GT(t.var_cols, 0) << "the row cases need variable columns";
  FirstTable out{t.page, t.owned_map};
  jet::scan_rows(*db, t, [&](const jet::RowLocation& loc) {
    if (out.row_length != 0) return;
    out.row_at = static_cast<size_t>(loc.data_page) * jet::pager_of(*db).page_size() +
                 static_cast<size_t>(loc.bytes.data() - loc.page->data());
    out.row_length = loc.bytes.size();
  });
  EXPECT_GT(out.row_length, 0u);
  return out;
}

TEST(BadInput, DamagedCopiesOfRealFiles) {
  REQUIRE_FIXTURES();
  for (const FixtureFile f : {FixtureFile{"delTestV1997.mdb", jet::Version::Jet3},
                              FixtureFile{"delTestV2000.mdb", jet::Version::Jet4},
                              FixtureFile{"testV1997.mdb", jet::Version::Jet3}}) {
    SCOPED_TRACE(f.name);
    const Buffer original = fixture_bytes(f.name);
    if (original.empty()) GTEST_SKIP() << f.name << " is not among the fixtures";
    const uint32_t ps = f.version == jet::Version::Jet3 ? 2048 : 4096;
    const FirstTable t = first_table(original);
    const size_t tdef = static_cast<size_t>(t.tdef) * ps;
    const size_t pages = original.size() / ps;
    const auto v = f.version;
    const auto NS = jet::ErrorCode::NotSupported;
    // The first row: column count, then (from the end) null mask, variable
    // count, offset table. Jet 3 fields are one byte; the rows here are
    // shorter than 256 bytes, so they have no jump table.
    const bool jet3 = v == jet::Version::Jet3;
    ASSERT_TRUE(!jet3 || t.row_length < 256);
    const size_t cols = jet3 ? original[t.row_at] : get16(original, t.row_at);
    const size_t mask_at = t.row_at + t.row_length - (cols + 7) / 8;
    const size_t var_count_at = mask_at - (jet3 ? 1 : 2);
    const size_t var_count = jet3 ? original[var_count_at] : get16(original, var_count_at);
    const size_t eod_at = jet3 ? mask_at - 2 - var_count : mask_at - 4 - 2 * var_count;
    run_cases(original,
              {
                  {"password",
                   [&](Buffer& b) {
                     v == jet::Version::Jet3 ? set_jet3_password(b, "clave") : set_jet4_password(b, "clave");
                   },
                   "protected by a password", NS},
                  {"key on a plain file", [&](Buffer& b) { set_db_key(b, v, 0x5A5A5A5A); },
                   "do not decode with the key in its header"},
                  {"ACE signature", [](Buffer& b) { set_engine_name(b, "Standard ACE DB"); },
                   "Access 2007 or later", NS},
                  {"cut mid-page", [&](Buffer& b) { b.resize(b.size() - ps / 2); }, "not a whole number"},
                  {"cut after page 2", [&](Buffer& b) { b.resize(3 * ps); }, "past the end of the file"},
                  {"last half of the pages gone", [&](Buffer& b) { b.resize(pages / 2 * ps); },
                   "past the end of the file"},
                  {"catalog tdef chain loops", [&](Buffer& b) { put32(b, 2 * ps + 4, 2); },
                   "loop in the table definition page chain"},
                  {"table tdef chain loops", [&](Buffer& b) { put32(b, tdef + 4, t.tdef); },
                   "loop in the table definition page chain"},
                  {"table tdef continuation past the end",
                   [&](Buffer& b) { put32(b, tdef + 4, static_cast<uint32_t>(pages + 10)); },
                   "past the end of the file"},
                  {"table tdef length huge", [&](Buffer& b) { put32(b, tdef + 8, 0x40000000); },
                   "exceeds its pages"},
                  {"first row's variable count too large",
                   [&](Buffer& b) { jet3 ? void(b[var_count_at] = 0xFF) : put16(b, var_count_at, 0xFFFF); },
                   "row variable offset table does not fit"},
                  {"first row's end of data outside the row",
                   [&](Buffer& b) { jet3 ? void(b[eod_at] = 0xFF) : put16(b, eod_at, 0xFFFF); },
                   "row variable offsets are out of order or outside the row"},
                  {"first row's column count too large",
                   [&](Buffer& b) { jet3 ? void(b[t.row_at] = 0xFF) : put16(b, t.row_at, 0xFF); },
                   "row has 255 columns, more than the"},
                  {"table usage map past the end",
                   [&](Buffer& b) {
                     const size_t at = tdef + (v == jet::Version::Jet3 ? 0x23 : 0x37);
                     put32(b, at, row_pointer(static_cast<uint32_t>(pages + 1), t.owned_map.row));
                   },
                   "past the end of the file"},
              });
  }
}

}  // namespace
