// jet::Builder: what goes in comes back out through jet::Database, in both
// versions, with the structures Access expects (long-value storage kinds,
// index flags and trees, relationships, saved queries), and a failed build
// leaves nothing behind.
#include "jet/build/builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "jet/check/checker.h"
#include "jet/data/long_value.h"
#include "jet/data/make_value.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/error.h"
#include "jet/index/index_cursor.h"
#include "jet/index/key_encoding.h"
#include "jet/rows/row_decoder.h"
#include "tests/support/fixtures.h"

namespace {

using jet::ColumnType;
using jet::Value;
using jet::Version;
namespace fs = std::filesystem;

class BuilderTest : public ::testing::TestWithParam<Version> {
 protected:
  jet::BuildOptions options() const {
    jet::BuildOptions o;
    o.version = GetParam();
    o.creation_date = 44270.25;
    return o;
  }
  fs::path file(const char* name) const { return dir_.path() / name; }
  // Files in the folder besides `keep`: a build must not leave any.
  std::vector<std::string> strays(const std::string& keep = "") const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename().string() != keep) out.push_back(e.path().filename().string());
    return out;
  }

  testsupport::TempDir dir_;
};

std::string repeat(const std::string& s, size_t n) {
  std::string o;
  for (size_t i = 0; i < n; ++i) o += s;
  return o;
}

bool same_value(const Value& a, const Value& b) {
  if (a.null != b.null) return false;
  if (a.null) return true;
  switch (a.type) {
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
      return std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
    case ColumnType::Text:
    case ColumnType::Memo:
    case ColumnType::Binary:
    case ColumnType::Ole:
    case ColumnType::Guid:
      return a.s == b.s;
    default:
      return a.i == b.i;
  }
}

// Laying out some columns of a row finds them where laying out all of it
// does, for every row of the table: each column alone, and `groups`.
void expect_columns_laid_out_alike(const jet::Database& db, const jet::TableDef& def,
                                   std::vector<std::vector<size_t>> groups) {
  for (size_t c = 0; c < def.columns.size(); ++c) groups.push_back({c});
  jet::RowDecoder dec(jet::pager_of(db), def);
  jet::RowLayout all, some;
  size_t rows = 0;
  jet::scan_rows(db, def, [&](const jet::RowLocation& loc) {
    dec.layout(loc.bytes, loc.data_page, all);
    for (const auto& group : groups) {
      dec.layout_columns(loc.bytes, loc.data_page, group, some);
      for (size_t c : group) {
        const auto &want = all.fields[c], &got = some.fields[c];
        EXPECT_TRUE(got.present == want.present && got.start == want.start && got.length == want.length)
            << "row " << rows << " column " << def.columns[c].name;
      }
    }
    ++rows;
  });
  EXPECT_EQ(rows, def.row_count);
}

// Every column type the builder writes, each with the values that matter
// (extremes, zero, negative, NULL, empty, accents, the euro sign).
struct TypeCase {
  jet::ColumnDesign column;
  std::vector<Value> values;
};

std::vector<TypeCase> type_cases() {
  using namespace jet;
  const Value n_long = null_value(ColumnType::Long);
  return {
      {{"auto", ColumnType::Long, 0, true}, {n_long, make_long(10), n_long, make_long(3), n_long, n_long}},
      {{"largo", ColumnType::Long},
       {make_long(0), make_long(-1), make_long(2147483647), make_long(-2147483647 - 1), n_long,
        make_long(42)}},
      {{"entero", ColumnType::Integer},
       {make_int(-32768), make_int(32767), make_int(0), null_value(ColumnType::Integer), make_int(-1),
        make_int(5)}},
      {{"octeto", ColumnType::Byte},
       {make_byte(0), make_byte(255), null_value(ColumnType::Byte), make_byte(1), make_byte(128),
        make_byte(7)}},
      {{"si", ColumnType::Boolean},
       {make_bool(true), make_bool(false), make_bool(true), make_bool(false), make_bool(true),
        make_bool(true)}},
      {{"texto", ColumnType::Text, 20},
       {make_text(""), make_text("Ñandú €uro"), null_value(ColumnType::Text), make_text("O'Brien-2 \"x\""),
        make_text(repeat("é", 20)), make_text("a")}},
      {{"nota", ColumnType::Memo},
       {make_memo(""), null_value(ColumnType::Memo), make_memo("línea\r\nlínea"),
        make_memo(repeat("Mañana ", 600)), make_memo(repeat("€", 3000)), make_memo(repeat("x", 64))}},
      {{"fecha", ColumnType::DateTime},
       {make_date(0), make_date(-1.25), make_date(44270.999988), null_value(ColumnType::DateTime),
        make_date(2958465.0), make_date(-657434.0)}},
      {{"importe", ColumnType::Currency},
       {make_money(0), make_money(-500000), make_money(922337203685477580LL), make_money(1),
        null_value(ColumnType::Currency), make_money(12345)}},
      {{"doble", ColumnType::Double},
       {make_double(0.1), make_double(-0.0), make_double(1e300), make_double(-1e-300),
        null_value(ColumnType::Double), make_double(3)}},
      {{"simple", ColumnType::Single},
       {make_single(1.1f), make_single(-3.5f), null_value(ColumnType::Single), make_single(3.4e38f),
        make_single(0), make_single(1e-30f)}},
      {{"binario", ColumnType::Binary, 10},
       {make_binary(""), make_binary(std::string("\0\1\2", 3)), null_value(ColumnType::Binary),
        make_binary("0123456789"), make_binary("\xff"), make_binary("ab")}},
      {{"objeto", ColumnType::Ole},
       {null_value(ColumnType::Ole), make_ole(std::string(5000, '\0')), make_ole("ole"), make_ole(""),
        make_ole(repeat(std::string("\x01\x00\xfe", 3), 5000)), make_ole(std::string(4000, 'z'))}},
  };
}

TEST_P(BuilderTest, ValuesOfEveryTypeReadBackAsWritten) {
  const auto cases = type_cases();
  jet::TableDesign t;
  t.name = "Tipos";
  for (const auto& c : cases) t.columns.push_back(c.column);
  const size_t rows = cases[0].values.size();
  {
    jet::Builder b(file("t.mdb"), options());
    const auto id = b.add_table(t);
    for (size_t r = 0; r < rows; ++r) {
      std::vector<Value> row;
      for (const auto& c : cases) row.push_back(c.values[r]);
      b.add_row(id, row);
    }
    b.finish();
  }
  auto db = jet::Database::open(file("t.mdb"));
  EXPECT_EQ(db->version(), GetParam());
  const auto& def = db->table("Tipos");
  ASSERT_EQ(def.columns.size(), cases.size());
  EXPECT_EQ(def.row_count, rows);
  const auto got = db->read_all(def);
  ASSERT_EQ(got.size(), rows);
  // NULL takes the next number after the highest so far.
  const int32_t autos[] = {1, 10, 11, 3, 12, 13};
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < cases.size(); ++c) {
      Value want = cases[c].column.autonumber ? jet::make_long(autos[r]) : cases[c].values[r];
      want.type = cases[c].column.type;
      if (want.type == ColumnType::Single && !want.null)
        want.d = static_cast<double>(static_cast<float>(want.d));
      if (want.type == ColumnType::Boolean) want.null = false;
      EXPECT_TRUE(same_value(got[r][c], want))
          << "row " << r << " column " << cases[c].column.name << ": got '" << got[r][c].s << "' "
          << got[r][c].i << " " << got[r][c].d << (got[r][c].null ? " NULL" : "");
    }
  }
  EXPECT_EQ(def.autonumber, 13u);
  expect_columns_laid_out_alike(*db, def, {{4, 0, 9}, {5, 6}});
  EXPECT_TRUE(jet::check::check_file(file("t.mdb")).ok());
}

// Rows of every length from a few bytes to well past 1000, so that every
// 256-byte boundary of Jet 3's jump table (a filler jump byte included) and
// every offset width is crossed; each reads back whole.
TEST_P(BuilderTest, RowsOfEveryLengthReadBack) {
  jet::TableDesign t;
  t.name = "Filas";
  t.columns = {{"n", ColumnType::Long},      {"a", ColumnType::Text, 255}, {"b", ColumnType::Text, 255},
               {"c", ColumnType::Text, 255}, {"d", ColumnType::Text, 255}, {"e", ColumnType::Integer}};
  std::vector<std::vector<Value>> rows;
  for (size_t len = 0; len <= 1020; ++len) {
    std::vector<Value> r = {jet::make_long(static_cast<int32_t>(len))};
    size_t left = len;
    for (int k = 0; k < 4; ++k) {
      const size_t here = std::min<size_t>(left, 255);
      // Some columns NULL, some empty, so that offsets repeat.
      r.push_back(here == 0 && len % 2 ? jet::null_value(ColumnType::Text)
                                       : jet::make_text(std::string(here, 'a' + k)));
      left -= here;
    }
    r.push_back(len % 3 ? jet::make_int(static_cast<int16_t>(len)) : jet::null_value(ColumnType::Integer));
    rows.push_back(std::move(r));
  }
  {
    jet::Builder b(file("rows.mdb"), options());
    const auto id = b.add_table(t);
    for (const auto& r : rows) b.add_row(id, r);
    b.finish();
  }
  auto db = jet::Database::open(file("rows.mdb"));
  const auto got = db->read_all(db->table("Filas"));
  ASSERT_EQ(got.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t c = 0; c < t.columns.size(); ++c) {
      Value want = rows[i][c];
      want.type = t.columns[c].type;
      EXPECT_TRUE(same_value(got[i][c], want)) << "row " << i << " column " << c;
    }
  expect_columns_laid_out_alike(*db, db->table("Filas"), {{4, 1}, {5, 2, 3}});
}

// The storage kind of a long value: inline up to 64 bytes, one LVAL row up
// to a page's row, a chain of rows beyond.
TEST_P(BuilderTest, LongValuesTakeEachStorageKind) {
  jet::TableDesign t;
  t.name = "Notas";
  t.columns = {{"n", ColumnType::Long}, {"nota", ColumnType::Ole}};
  const size_t sizes[] = {0, 1, 64, 65, 1500, 2000, 4000, 5000, 20000, 100000};
  {
    jet::Builder b(file("lv.mdb"), options());
    const auto id = b.add_table(t);
    for (size_t s : sizes) {
      std::string data;
      for (size_t i = 0; i < s; ++i) data.push_back(static_cast<char>(i * 31 + s));
      const Value row[] = {jet::make_long(static_cast<int32_t>(s)), jet::make_ole(data)};
      b.add_row(id, row);
    }
    b.finish();
  }
  auto db = jet::Database::open(file("lv.mdb"));
  const auto& def = db->table("Notas");
  jet::RowDecoder dec(jet::pager_of(*db), def);
  const size_t max_row = GetParam() == Version::Jet3 ? 2048 - 10 - 2 : 4096 - 14 - 2;
  size_t seen = 0;
  jet::scan_rows(*db, def, [&](const jet::RowLocation& loc) {
    jet::RowLayout lay;
    dec.layout(loc.bytes, loc.data_page, lay);
    const auto n = static_cast<size_t>(dec.value(loc.bytes, lay, 0, loc.data_page).i);
    const auto ref = jet::decode_long_value_ref(
        jet::pager_of(*db), loc.bytes.subspan(lay.fields[1].start, lay.fields[1].length), loc.data_page);
    const auto want = n <= 64        ? jet::LongValueKind::Inline
                      : n <= max_row ? jet::LongValueKind::SingleRow
                                     : jet::LongValueKind::Chain;
    EXPECT_EQ(ref.kind, want) << n << " bytes";
    EXPECT_EQ(ref.length, n);
    const Value v = dec.value(loc.bytes, lay, 1, loc.data_page);
    ASSERT_EQ(v.s.size(), n);
    for (size_t i = 0; i < n; ++i)
      if (v.s[i] != static_cast<char>(i * 31 + n)) {
        ADD_FAILURE() << "byte " << i << " of the " << n << "-byte value";
        break;
      }
    ++seen;
  });
  EXPECT_EQ(seen, std::size(sizes));
  EXPECT_TRUE(jet::check::check_file(file("lv.mdb")).ok());
}

// Small values stay in the row only while it has room: in a row that would
// not fit a page they move to LVAL pages, and still read back.
TEST_P(BuilderTest, SmallLongValuesLeaveAFullRow) {
  jet::TableDesign t;
  t.name = "Ancha";
  const size_t texts = GetParam() == Version::Jet3 ? 7 : 15;
  for (size_t i = 0; i < texts; ++i) t.columns.push_back({"t" + std::to_string(i), ColumnType::Text, 255});
  for (int i = 0; i < 4; ++i) t.columns.push_back({"m" + std::to_string(i), ColumnType::Memo});
  std::vector<Value> row;
  for (size_t i = 0; i < texts; ++i) row.push_back(jet::make_text(repeat("x", 255)));
  for (int i = 0; i < 4; ++i) row.push_back(jet::make_memo(repeat(std::to_string(i), 64)));
  {
    jet::Builder b(file("w.mdb"), options());
    const auto id = b.add_table(t);
    b.add_row(id, row);
    b.finish();
  }
  auto db = jet::Database::open(file("w.mdb"));
  const auto& def = db->table("Ancha");
  jet::RowDecoder dec(jet::pager_of(*db), def);
  size_t inline_values = 0;
  jet::scan_rows(*db, def, [&](const jet::RowLocation& loc) {
    jet::RowLayout lay;
    dec.layout(loc.bytes, loc.data_page, lay);
    for (size_t c = texts; c < texts + 4; ++c) {
      const auto& f = lay.fields[c];
      const auto ref =
          jet::decode_long_value_ref(jet::pager_of(*db), loc.bytes.subspan(f.start, f.length), loc.data_page);
      if (ref.kind == jet::LongValueKind::Inline) ++inline_values;
    }
  });
  EXPECT_LT(inline_values, 4u);
  const auto got = db->read_all(def);
  ASSERT_EQ(got.size(), 1u);
  for (size_t c = 0; c < row.size(); ++c) EXPECT_EQ(got[0][c].s, row[c].s) << c;
}

// Rows stream over many data pages; indexes of every kind grow node levels,
// hold one entry per row (none for an all-NULL key that ignores NULLs) in
// key order, and pass the structural check.
TEST_P(BuilderTest, ManyRowsAndEveryIndexKind) {
  jet::TableDesign t;
  t.name = "Grande";
  t.columns = {{"id", ColumnType::Long, 0, true},
               {"nombre", ColumnType::Text, 200},
               {"grupo", ColumnType::Integer},
               {"fecha", ColumnType::DateTime}};
  t.indexes = {{"PrimaryKey", {{"id"}}, true},
               {"nombre", {{"nombre"}}, false, true},
               {"grupofecha", {{"grupo"}, {"fecha", false}}},
               {"grupo", {{"grupo", false}}, false, false, true}};
  const size_t n = 8000;
  {
    jet::Builder b(file("big.mdb"), options());
    const auto id = b.add_table(t);
    for (size_t i = 0; i < n; ++i) {
      const Value row[] = {
          jet::null_value(ColumnType::Long), jet::make_text(repeat("Ñ", i % 150) + "/" + std::to_string(i)),
          i % 5 == 0 ? jet::null_value(ColumnType::Integer) : jet::make_int(static_cast<int16_t>(i % 37)),
          jet::make_date(40000 + static_cast<double>(i) / 7.0)};
      b.add_row(id, row);
    }
    b.finish();
  }
  auto db = jet::Database::open(file("big.mdb"));
  const auto& def = db->table("Grande");
  EXPECT_EQ(def.row_count, n);
  size_t rows = 0;
  std::set<uint32_t> pages;
  jet::scan_rows(*db, def, [&](const jet::RowLocation& loc) {
    ++rows;
    pages.insert(loc.id.page);
  });
  EXPECT_EQ(rows, n);
  EXPECT_GT(pages.size(), 100u);

  ASSERT_EQ(def.real_indexes.size(), 4u);
  const uint8_t jet4 = GetParam() == Version::Jet4 ? 0x80 : 0x00;
  EXPECT_EQ(def.real_indexes[0].flags, 0x09 | jet4);  // primary key: unique, required
  EXPECT_EQ(def.real_indexes[1].flags, 0x01 | jet4);
  EXPECT_EQ(def.real_indexes[2].flags, 0x00 | jet4);
  EXPECT_EQ(def.real_indexes[3].flags, 0x02 | jet4);  // ignore nulls
  EXPECT_FALSE(def.real_indexes[2].columns[1].ascending);
  EXPECT_TRUE(def.logical_indexes[0].primary_key());
  EXPECT_FALSE(def.logical_indexes[1].primary_key());
  // The long text keys need node pages above the leaves.
  EXPECT_EQ((*jet::pager_of(*db).read(def.real_indexes[1].root))[0], jet::kPageIndexNode);
  const size_t want_entries[] = {n, n, n, n - n / 5};
  for (const auto& r : def.real_indexes) {
    SCOPED_TRACE(r.number);
    jet::IndexCursor cur(jet::pager_of(*db), def, r);
    cur.seek_first();
    size_t count = 0;
    std::vector<uint8_t> last;
    while (cur.next()) {
      const auto& e = cur.current();
      if (count > 0) {
        EXPECT_LE(last, e.key);
      }
      last = e.key;
      ++count;
    }
    EXPECT_EQ(count, want_entries[r.number]);
  }
  const auto report = jet::check::check_file(file("big.mdb"));
  EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems[0].message);
}

TEST_P(BuilderTest, RelationshipsAndQueriesAreStoredAsAccessStoresThem) {
  jet::TableDesign clientes;
  clientes.name = "clientes";
  clientes.columns = {{"CLICOD", ColumnType::Long}, {"clies", ColumnType::Text, 1}};
  clientes.indexes = {{"PrimaryKey", {{"CLICOD"}}, true}};
  jet::TableDesign trabajos;
  trabajos.name = "trabajos";
  trabajos.columns = {
      {"id", ColumnType::Long, 0, true}, {"codcli", ColumnType::Long}, {"planing", ColumnType::Long}};
  trabajos.indexes = {{"PrimaryKey", {{"id"}}, true}};
  {
    jet::Builder b(file("rel.mdb"), options());
    const auto c = b.add_table(clientes), j = b.add_table(trabajos);
    b.add_relationship({"", "trabajos", {"codcli"}, "clientes", {"CLICOD"}, true, false, true});
    for (int i = 1; i <= 5; ++i) {
      const Value row[] = {jet::make_long(i), jet::make_text(i % 2 ? "A" : "B")};
      b.add_row(c, row);
    }
    for (int i = 0; i < 20; ++i) {
      const Value row[] = {jet::null_value(ColumnType::Long),
                           i == 3 ? jet::null_value(ColumnType::Long) : jet::make_long(1 + i % 5),
                           jet::make_long(i % 3)};
      b.add_row(j, row);
    }
    jet::QueryDesign q;
    q.name = "TrabaCLI3";
    q.sources = {{"clientes", ""}, {"trabajos", "t"}};
    q.columns = {{"clientes.CLICOD", ""}, {"t.planing", "p"}};
    q.joins = {{jet::JoinType::Left, "clientes", "t", "clientes.CLICOD = t.codcli"}};
    q.where = "(((t.planing)=0))";
    q.order_by = {{"clientes.CLICOD", true}};
    b.add_query(q);
    b.finish();
  }
  auto db = jet::Database::open(file("rel.mdb"));
  const auto& c = db->table("clientes");
  const auto& t = db->table("trabajos");
  // Both sides carry a foreign-key logical index naming the other.
  ASSERT_EQ(t.logical_indexes.size(), 2u);
  const auto& fk = t.logical_indexes[1];
  EXPECT_EQ(fk.name, "clientestrabajos");
  EXPECT_EQ(fk.type, 2);
  EXPECT_EQ(fk.role, 2);
  EXPECT_EQ(fk.other_table, c.page);
  EXPECT_EQ(fk.cascade_delete, 1);
  EXPECT_EQ(fk.cascade_update, 0);
  ASSERT_EQ(t.real_indexes.size(), 2u);
  EXPECT_EQ(t.real_indexes[fk.real_index].columns[0].column_number, 1);
  ASSERT_EQ(c.logical_indexes.size(), 2u);
  const auto& rc = c.logical_indexes[1];
  EXPECT_EQ(rc.name, ".rC");
  EXPECT_EQ(rc.role, 1);
  EXPECT_EQ(rc.real_index, 0u);  // the primary key's real index
  EXPECT_EQ(rc.other_table, t.page);
  EXPECT_EQ(static_cast<uint32_t>(rc.other_index), fk.number);
  EXPECT_EQ(static_cast<uint32_t>(fk.other_index), rc.number);

  const auto rels = db->read_all(db->table("MSysRelationships"));
  ASSERT_EQ(rels.size(), 1u);
  EXPECT_EQ(rels[0][0].s, "clientestrabajos");
  EXPECT_EQ(rels[0][1].i, 0x1000);  // cascade deletes, enforced
  EXPECT_EQ(rels[0][4].s, "trabajos");
  EXPECT_EQ(rels[0][5].s, "codcli");
  EXPECT_EQ(rels[0][6].s, "clientes");
  EXPECT_EQ(rels[0][7].s, "CLICOD");

  const jet::CatalogEntry* q = db->catalog().find("TrabaCLI3");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->type, 5);
  EXPECT_EQ(q->flags, 0u);
  EXPECT_LT(q->id, 0);
  // Rows: start, end, type, options, inputs, outputs, join, where, order.
  struct Want {
    int attr;
    const char* name1;
    const char* name2;
    const char* expr;
    int flag;  // -1: NULL
  } want[] = {{0, "", "", "", 0},
              {255, "", "", "", -1},
              {1, "", "", "", 1},
              {3, "", "", "", 0},
              {5, "clientes", "", "", -1},
              {5, "trabajos", "t", "", -1},
              {6, "", "", "clientes.CLICOD", 0},
              {6, "p", "", "t.planing", 0},
              {7, "clientes", "t", "clientes.CLICOD = t.codcli", 2},
              {8, "", "", "(((t.planing)=0))", -1},
              {11, "D", "", "clientes.CLICOD", -1}};
  const auto& mq = db->table("MSysQueries");
  const auto rows = db->read_all(mq);
  ASSERT_EQ(rows.size(), std::size(want));
  const size_t name1 = *mq.find_column("Name1"), name2 = *mq.find_column("Name2"),
               expr = *mq.find_column("Expression"), flag = *mq.find_column("Flag"),
               order = *mq.find_column("Order");
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i][0].i, q->id);
    EXPECT_EQ(rows[i][1].i, want[i].attr);
    EXPECT_EQ(rows[i][name1].null ? "" : rows[i][name1].s, want[i].name1);
    EXPECT_EQ(rows[i][name2].null ? "" : rows[i][name2].s, want[i].name2);
    EXPECT_EQ(rows[i][expr].null ? "" : rows[i][expr].s, want[i].expr);
    EXPECT_EQ(rows[i][flag].null ? -1 : rows[i][flag].i, want[i].flag);
    const uint8_t n = (i == 5 || i == 7) ? 2 : 1;  // the second input, the second output
    EXPECT_EQ(rows[i][order].s, std::string({0, 0, 0, static_cast<char>(n)}));
  }
  EXPECT_TRUE(jet::check::check_file(file("rel.mdb")).ok());
}

TEST_P(BuilderTest, SameInputsGiveTheSameBytes) {
  auto build = [&](const char* name) {
    jet::Builder b(file(name), options());
    jet::TableDesign t;
    t.name = "T";
    t.columns = {{"a", ColumnType::Long}, {"b", ColumnType::Text, 10}, {"m", ColumnType::Memo}};
    t.indexes = {{"PrimaryKey", {{"a"}}, true}, {"b", {{"b"}}}};
    const auto id = b.add_table(t);
    for (int i = 0; i < 500; ++i) {
      const Value row[] = {jet::make_long(i), jet::make_text("v" + std::to_string(i % 7)),
                           jet::make_memo(repeat("memo ", static_cast<size_t>(i)))};
      b.add_row(id, row);
    }
    b.finish();
    return testsupport::read_file(file(name));
  };
  EXPECT_EQ(build("a.mdb"), build("b.mdb"));
}

// A failed build leaves no file under the target name and no temporary
// file; a file already there is left as it was.
TEST_P(BuilderTest, FailedBuildsLeaveNothingBehind) {
  jet::TableDesign t;
  t.name = "T";
  t.columns = {{"a", ColumnType::Long}, {"b", ColumnType::Text, 3}};
  t.indexes = {{"PrimaryKey", {{"a"}}, true}};
  struct Case {
    const char* what;
    std::function<void(jet::Builder&, jet::Builder::TableId)> rows;
    jet::ErrorCode code;
  } cases[] = {
      {"repeated primary key",
       [](jet::Builder& b, auto id) {
         const Value r[] = {jet::make_long(1), jet::make_text("x")};
         b.add_row(id, r);
         b.add_row(id, r);
       },
       jet::ErrorCode::InvalidArgument},
      {"NULL primary key",
       [](jet::Builder& b, auto id) {
         const Value r[] = {jet::null_value(ColumnType::Long), jet::make_text("x")};
         b.add_row(id, r);
       },
       jet::ErrorCode::InvalidArgument},
      {"text too long",
       [](jet::Builder& b, auto id) {
         const Value r[] = {jet::make_long(1), jet::make_text("abcd")};
         b.add_row(id, r);
       },
       jet::ErrorCode::InvalidArgument},
      {"wrong number of values",
       [](jet::Builder& b, auto id) {
         const Value r[] = {jet::make_long(1)};
         b.add_row(id, r);
       },
       jet::ErrorCode::InvalidArgument},
  };
  testsupport::write_file(file("old.mdb"), {1, 2, 3});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* target : {"new.mdb", "old.mdb"}) {
      try {
        jet::Builder b(file(target), options());
        const auto id = b.add_table(t);
        c.rows(b, id);
        b.finish();
        ADD_FAILURE() << "the build succeeded";
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), c.code) << e.what();
        EXPECT_NE(e.file().find(target), std::string::npos) << e.what();
      }
      EXPECT_FALSE(fs::exists(file("new.mdb")));
      EXPECT_EQ(testsupport::read_file(file("old.mdb")), (std::vector<uint8_t>{1, 2, 3}));
      EXPECT_EQ(strays("old.mdb"), std::vector<std::string>{});
    }
  }
}

TEST_P(BuilderTest, BadDefinitionsAreRefused) {
  struct Case {
    const char* what;
    jet::TableDesign spec;
    jet::ErrorCode code;
  } cases[] = {
      {"no columns", {"T", {}, {}}, jet::ErrorCode::InvalidArgument},
      {"two columns of one name",
       {"T", {{"a", ColumnType::Long}, {"A", ColumnType::Long}}, {}},
       jet::ErrorCode::InvalidArgument},
      {"text of 256", {"T", {{"a", ColumnType::Text, 256}}, {}}, jet::ErrorCode::InvalidArgument},
      {"AutoNumber on text", {"T", {{"a", ColumnType::Text, 5, true}}, {}}, jet::ErrorCode::InvalidArgument},
      {"index on a missing column",
       {"T", {{"a", ColumnType::Long}}, {{"i", {{"b"}}}}},
       jet::ErrorCode::InvalidArgument},
      {"index on a memo",
       {"T", {{"a", ColumnType::Memo}}, {{"i", {{"a"}}}}},
       jet::ErrorCode::InvalidArgument},
      {"bad table name", {"a.b", {{"a", ColumnType::Long}}, {}}, jet::ErrorCode::InvalidArgument},
      {"system table's name",
       {"MSysObjects", {{"a", ColumnType::Long}}, {}},
       jet::ErrorCode::InvalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      jet::Builder b(file("bad.mdb"), options());
      b.add_table(c.spec);
      ADD_FAILURE() << "accepted";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
    }
    EXPECT_EQ(strays(), std::vector<std::string>{});
  }
}

// A key the engine cannot make exactly is an error naming the column, never
// a wrong key.
TEST_P(BuilderTest, TextWithoutKnownKeyIsRefused) {
  jet::TableDesign t;
  t.name = "T";
  t.columns = {{"a", ColumnType::Text, 10}};
  t.indexes = {{"a", {{"a"}}}};
  jet::Builder b(file("k.mdb"), options());
  const auto id = b.add_table(t);
  // U+0100 exists in neither the code page of Jet 3 text nor the key tables.
  const Value r[] = {jet::make_text("\xC4\x80")};
  try {
    b.add_row(id, r);
    b.finish();
    ADD_FAILURE() << "accepted";
  } catch (const jet::Error& e) {
    EXPECT_TRUE(e.code() == jet::ErrorCode::NotSupported || e.code() == jet::ErrorCode::InvalidArgument)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("'a'"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(file("k.mdb")));
}

// A key the tables give but Access's keys never confirmed is refused as
// well: the builder writes only keys that are Access's for sure.
TEST_P(BuilderTest, TextWhoseKeyIsNotSureIsRefused) {
  const bool jet3 = GetParam() == Version::Jet3;
  const struct {
    const char* text;
    bool ascending;
    bool sure;  // in this version
  } cases[] = {
      {"n#1", true, jet3},                // '#': confirmed in Jet 3 only
      {"\xC3\xA6", true, jet3},           // æ alone: its Jet 3 code is confirmed
      {"\xC3\xA6\xC3\xA1", true, false},  // æ before an accent: its count of two is not
      {"Fu\xC3\x9F", true, true},         // ß is
      {"a", false, jet3},                 // descending text: confirmed in Jet 3 only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    jet::TableDesign t;
    t.name = "T";
    t.columns = {{"a", ColumnType::Text, 10}};
    t.indexes = {{"a", {{"a", c.ascending}}}};
    const fs::path path = file("s.mdb");
    try {
      jet::Builder b(path, options());
      const auto id = b.add_table(t);
      const Value r[] = {jet::make_text(c.text)};
      b.add_row(id, r);
      b.finish();
      EXPECT_TRUE(c.sure) << "accepted";
    } catch (const jet::Error& e) {
      EXPECT_FALSE(c.sure) << e.what();
      EXPECT_EQ(e.code(), jet::ErrorCode::NotSupported) << e.what();
      EXPECT_NE(std::string(e.what()).find("'a'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::exists(path), c.sure);
    fs::remove(path);
  }
}

// The sort order asked for is the file's: in the header and on every text
// column, the system tables' too. In an order whose keys the engine does not
// know, a text key is refused unless General keys are asked to stand in.
TEST_P(BuilderTest, SortOrderIsMarkedOnTheFileAndItsTextColumns) {
  constexpr uint16_t kChinese = 2052;  // an order with no known keys
  jet::TableDesign t{"T", {{"a", ColumnType::Text, 10}, {"n", ColumnType::Long}}, {{"a", {{"a"}}}}};
  const Value r[] = {jet::make_text("Chorizo"), jet::make_long(1)};
  jet::BuildOptions o = options();
  o.sort_order = kChinese;
  {
    jet::Builder b(file("u.mdb"), o);
    const auto id = b.add_table(t);
    EXPECT_THROW(b.add_row(id, r), jet::Error);
  }
  EXPECT_FALSE(fs::exists(file("u.mdb")));

  o.general_keys = true;
  {
    jet::Builder b(file("u.mdb"), o);
    b.add_row(b.add_table(t), r);
    b.finish();
  }
  auto db = jet::Database::open(file("u.mdb"));
  EXPECT_EQ(jet::pager_of(*db).header().sort_order, kChinese);
  for (const char* name : {"T", "MSysObjects"}) {
    for (const jet::Column& c : db->table(name).columns) {
      const bool text = c.type == ColumnType::Text || c.type == ColumnType::Memo;
      EXPECT_EQ(c.sort_order, text ? kChinese : c.sort_order) << c.name;
    }
  }
  // The stored key is the General one.
  const jet::TableDef& td = db->table("T");
  jet::Header general = jet::pager_of(*db).header();
  general.sort_order = 1033;
  jet::TableDef as_general = td;
  for (jet::Column& c : as_general.columns) c.sort_order = c.sort_order ? 1033 : 0;
  jet::IndexCursor cursor(jet::pager_of(*db), td, td.real_indexes[0]);
  cursor.seek_first();
  ASSERT_TRUE(cursor.next());
  EXPECT_EQ(cursor.current().key, jet::encode_index_key(general, as_general, td.real_indexes[0], r));
  // The checker cannot compare such keys, and says so; nothing is wrong.
  const auto report = jet::check::check_file(file("u.mdb"));
  EXPECT_TRUE(report.ok());
  EXPECT_FALSE(report.warnings.empty());
}

// In the Spanish orders the builder writes the keys it is sure of, which
// the checker then compares, and refuses the others.
TEST_P(BuilderTest, SpanishKeysAreWrittenOnlyWhenSure) {
  const bool jet3 = GetParam() == Version::Jet3;
  const struct {
    uint16_t lcid;
    const char* text;
    bool sure;
  } cases[] = {
      {1034, "Chorizo", true},      {1034, "Llave", jet3},  // LL in Jet 4: never seen
      {1034, "A\xC3\xB1o", jet3},                           // Ñ alike
      {1034, "Le\xC3\xB3n", !jet3},  // an accent in a Jet 3 Traditional key: never seen
      {3082, "Llave", true},        {3082, "A\xC3\xB1o", jet3},  // Ñ in a Jet 4 Modern key: never seen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.lcid));
    jet::BuildOptions o = options();
    o.sort_order = c.lcid;
    const fs::path path = file("es.mdb");
    try {
      jet::Builder b(path, o);
      const auto id = b.add_table({"T", {{"a", ColumnType::Text, 10}}, {{"a", {{"a"}}}}});
      const Value r[] = {jet::make_text(c.text)};
      b.add_row(id, r);
      b.finish();
      EXPECT_TRUE(c.sure) << "accepted";
      const auto report = jet::check::check_file(path);
      EXPECT_TRUE(report.ok());
      EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
    } catch (const jet::Error& e) {
      EXPECT_FALSE(c.sure) << e.what();
      EXPECT_EQ(e.code(), jet::ErrorCode::NotSupported) << e.what();
    }
    EXPECT_EQ(fs::exists(path), c.sure);
    fs::remove(path);
  }
}

TEST_P(BuilderTest, ForeignKeyWithoutItsRowFailsTheBuild) {
  jet::TableDesign a{"A", {{"id", ColumnType::Long}}, {{"PrimaryKey", {{"id"}}, true}}};
  jet::TableDesign b_spec{"B", {{"ref", ColumnType::Long}}, {}};
  jet::Builder b(file("fk.mdb"), options());
  const auto ta = b.add_table(a), tb = b.add_table(b_spec);
  b.add_relationship({"", "B", {"ref"}, "A", {"id"}, true, false, false});
  const Value one[] = {jet::make_long(1)}, two[] = {jet::make_long(2)},
              none[] = {jet::null_value(ColumnType::Long)};
  b.add_row(ta, one);
  b.add_row(tb, one);
  b.add_row(tb, none);  // NULL refers to nothing: allowed
  b.add_row(tb, two);
  EXPECT_THROW(b.finish(), jet::Error);
  EXPECT_FALSE(fs::exists(file("fk.mdb")));
}

TEST_P(BuilderTest, EmptyTablesHaveEmptyIndexes) {
  {
    jet::Builder b(file("e.mdb"), options());
    b.add_table({"Vacia",
                 {{"a", ColumnType::Long}, {"b", ColumnType::Text, 5}},
                 {{"PrimaryKey", {{"a"}}, true}, {"b", {{"b"}}}}});
    b.finish();
  }
  auto db = jet::Database::open(file("e.mdb"));
  const auto& t = db->table("Vacia");
  EXPECT_TRUE(db->read_all(t).empty());
  for (const auto& r : t.real_indexes) EXPECT_EQ((*jet::pager_of(*db).read(r.root))[0], jet::kPageIndexLeaf);
  EXPECT_TRUE(jet::check::check_file(file("e.mdb")).ok());
}

INSTANTIATE_TEST_SUITE_P(Versions, BuilderTest, ::testing::Values(Version::Jet3, Version::Jet4),
                         [](const auto& p) { return p.param == Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
