// Every real index of every user table of the shared fixtures, read through
// the index layer: entries in strictly ascending order, one per live row
// (all-null rows of ignore-nulls indexes excepted), keys equal to the
// encoding of their rows, numeric seeks finding exactly the matching rows,
// and pages that re-encode to the bytes Access wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "jet/index/index_cursor.h"
#include "jet/index/key_encoding.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/schema/catalog.h"
#include "jet/schema/table_def.h"
#include "jet/storage/file.h"
#include "jet/store/catalog_reader.h"
#include "tests/support/fixtures.h"

namespace {

struct LiveRow {
  jet::RowId id;
  std::vector<jet::Value> values;
};

std::vector<LiveRow> live_rows(const jet::Pager& pager, const jet::TableDef& t) {
  std::vector<LiveRow> rows;
  jet::RowDecoder dec(pager, t);
  jet::TableScan scan(pager, t);
  while (scan.next()) {
    LiveRow r;
    r.id = scan.current().id;
    dec.decode(scan.current().bytes, scan.current().data_page, r.values);
    rows.push_back(std::move(r));
  }
  return rows;
}

bool integer_type(jet::ColumnType t) {
  return t == jet::ColumnType::Byte || t == jet::ColumnType::Integer || t == jet::ColumnType::Long;
}

std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  static const char* d = "0123456789ABCDEF";
  for (uint8_t c : b) (s += d[c >> 4]) += d[c & 15];
  return s;
}

void check_index(const jet::Pager& pager, const jet::TableDef& t, const jet::RealIndex& idx,
                 const std::vector<LiveRow>& rows, const std::string& where) {
  std::map<jet::RowId, const LiveRow*> by_id;
  for (const LiveRow& r : rows) by_id[r.id] = &r;

  jet::IndexCursor c(pager, t, idx);
  c.seek_first();
  std::set<jet::RowId> seen;
  std::optional<jet::IndexEntry> prev;
  size_t entries = 0;
  while (c.next()) {
    const jet::IndexEntry& e = c.current();
    ++entries;
    if (prev) {
      EXPECT_TRUE(jet::compare_entries(*prev, e) < 0) << where << ": entries out of order at " << entries;
    }
    prev = e;
    auto it = by_id.find(e.row);
    if (it == by_id.end()) {
      ADD_FAILURE() << where << ": entry points at " << e.row.page << ":" << e.row.row << ", not a live row";
      continue;
    }
    EXPECT_TRUE(seen.insert(e.row).second) << where << ": row listed twice";
    EXPECT_EQ(hex(e.key), hex(jet::encode_index_key(pager.header(), t, idx, it->second->values)))
        << where << ": key of row " << e.row.page << ":" << e.row.row;
  }
  for (const LiveRow& r : rows) {
    if (seen.count(r.id)) continue;
    EXPECT_TRUE(idx.ignore_nulls() && jet::index_columns_all_null(t, idx, r.values))
        << where << ": live row " << r.id.page << ":" << r.id.row << " has no entry";
  }

  // Seeks on an integer leading column: every value present, and one absent.
  const size_t lead = *t.column_by_number(idx.columns.front().column_number);
  if (!integer_type(t.columns[lead].type)) return;
  std::map<int64_t, std::vector<jet::RowId>> expected;
  for (const LiveRow& r : rows)
    if (!r.values[lead].null) expected[r.values[lead].i].push_back(r.id);
  size_t probes = 0;
  for (auto& [v, ids] : expected) {
    if (++probes > 200) break;  // enough for the big tables
    std::vector<jet::RowId> got = jet::rows_with_number(pager, t, idx, v);
    std::sort(got.begin(), got.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(got, ids) << where << ": rows with " << v;
  }
  const int64_t absent = expected.empty() ? 7 : expected.rbegin()->first + 1;
  EXPECT_TRUE(jet::rows_with_number(pager, t, idx, absent).empty()) << where;
}

TEST(IndexFixtures, EveryIndexMatchesItsTable) {
  REQUIRE_FIXTURES();
  size_t indexes = 0;
  for (const auto& path : testsupport::fixture_databases()) {
    jet::Pager pager(jet::open_file(path, jet::OpenMode::ReadOnly));
    const jet::Catalog cat = jet::read_catalog(pager);
    for (const jet::CatalogEntry* e : cat.user_tables()) {
      const jet::TableDef t = jet::read_table_def(pager, static_cast<uint32_t>(e->id), e->name);
      const std::vector<LiveRow> rows = live_rows(pager, t);
      for (const jet::RealIndex& idx : t.real_indexes) {
        ++indexes;
        check_index(pager, t, idx, rows,
                    path.filename().string() + " " + t.name + " index " + std::to_string(idx.number));
      }
    }
  }
  EXPECT_GT(indexes, 100u);
}

// Every Access-made database at hand: the fixtures Access wrote, the real
// files of the corpus (the Spanish one's too) and the encoded samples.
std::vector<std::filesystem::path> access_made_databases() {
  std::vector<std::filesystem::path> out;
  for (const auto& path : testsupport::fixture_databases())
    if (path.parent_path().filename() == "access") out.push_back(path);
  for (const std::filesystem::path& dir :
       {testsupport::corpus_dir(), testsupport::corpus_es_dir(), testsupport::encoded_dir()}) {
    if (dir.empty()) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file() && e.path().extension() == ".mdb") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string shown(const std::string& text) {
  std::string s;
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7F) {
      s += static_cast<char>(c);
    } else {
      static const char* d = "0123456789ABCDEF";
      ((s += "\\x") += d[c >> 4]) += d[c & 15];
    }
  }
  return s;
}

// The keys Access wrote are the truth: every entry of every index (system
// tables' included) holds exactly the key the engine makes, for sure, of the
// row it points at. A mismatch names the file, the index and the values.
TEST(IndexFixtures, EveryKeyAccessWroteIsOurs) {
  REQUIRE_FIXTURES();
  size_t keys = 0;
  for (const auto& path : access_made_databases()) {
    jet::Pager pager(jet::open_file(path, jet::OpenMode::ReadOnly));
    const jet::Catalog cat = jet::read_catalog(pager);
    for (const jet::CatalogEntry* e : cat.of_type(jet::ObjectType::Table)) {
      const jet::TableDef t = jet::read_table_def(pager, static_cast<uint32_t>(e->id), e->name);
      std::map<jet::RowId, std::vector<jet::Value>> rows;
      for (LiveRow& r : live_rows(pager, t)) rows[r.id] = std::move(r.values);
      for (const jet::RealIndex& idx : t.real_indexes) {
        jet::IndexCursor c(pager, t, idx);
        c.seek_first();
        while (c.next()) {
          const jet::IndexEntry& entry = c.current();
          const auto it = rows.find(entry.row);
          if (it == rows.end()) continue;  // EveryIndexMatchesItsTable's concern
          ++keys;
          std::string values;
          for (const jet::IndexColumn& ic : idx.columns) {
            const jet::Value& v = it->second[*t.column_by_number(ic.column_number)];
            values += v.null ? " NULL" : " \"" + shown(v.s.empty() ? std::to_string(v.i) : v.s) + "\"";
          }
          std::vector<uint8_t> ours;
          try {
            jet::encode_index_key(pager.header(), t, idx, it->second, ours);
          } catch (const jet::Error& err) {
            ADD_FAILURE() << path.filename() << " " << t.name << " index " << idx.number << values << ": "
                          << err.what();
            continue;
          }
          EXPECT_EQ(hex(ours), hex(entry.key))
              << path.filename() << " " << t.name << " index " << idx.number << values;
        }
      }
    }
  }
  EXPECT_GT(keys, 1000u);
}

// Pages Access wrote re-encode to the same header, bitmap and entries, with
// the prefix the encoder would choose. (The clientes files were written by
// another program, which picks its prefixes differently.)
TEST(IndexFixtures, AccessPagesReencodeByteForByte) {
  REQUIRE_FIXTURES();
  size_t pages = 0, compressed = 0;
  for (const auto& path : testsupport::fixture_databases()) {
    if (path.parent_path().filename() != "access") continue;
    jet::Pager pager(jet::open_file(path, jet::OpenMode::ReadOnly));
    const jet::Format& f = pager.format();
    const jet::Catalog cat = jet::read_catalog(pager);
    for (const jet::CatalogEntry* e : cat.user_tables()) {
      const jet::TableDef t = jet::read_table_def(pager, static_cast<uint32_t>(e->id), e->name);
      for (const jet::RealIndex& idx : t.real_indexes) {
        jet::walk_index_tree(pager, t, idx, [&](const jet::IndexPage& p, auto) {
          ++pages;
          const bool node = !p.leaf();
          const size_t prefix = jet::choose_prefix(f, p.entries(), node);
          EXPECT_EQ(prefix, p.header().prefix) << path.filename() << " page " << p.number();
          if (prefix) ++compressed;
          jet::PageRef orig = pager.read(p.number());
          std::vector<uint8_t> copy(*orig);
          jet::write_index_page(f, copy, p.header(), p.entries(), prefix);
          EXPECT_TRUE(
              std::equal(copy.begin(), copy.begin() + static_cast<ptrdiff_t>(p.entries_end()), orig->begin()))
              << path.filename() << " page " << p.number();
          return true;
        });
      }
    }
  }
  EXPECT_GT(pages, 100u);
  EXPECT_GT(compressed, 0u);
}

}  // namespace
