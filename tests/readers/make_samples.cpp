// make_reader_samples DIR: builds, in both versions, one database of every
// kind the builder makes (column types and values, long values of each
// storage kind, many pages, every index kind, queries, relationships), and
// DIR/manifest.json saying what each file must hold beyond its rows, for
// the independent-reader comparison (compare_readers.py).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "jet/builder/builder.h"
#include "jet/data/make_value.h"
#include "jet/error.h"

namespace {

using namespace jet;
namespace fs = std::filesystem;

// A small deterministic generator: the files must be the same on every run.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s += 0x9E3779B97F4A7C15ull;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int64_t range(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
};

std::string json_str(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      o += b;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o + "\"";
}

// `unit` repeated up to `n` characters (UTF-8 is cut between characters).
std::string repeat_to(const std::string& unit, size_t n) {
  std::string s;
  size_t chars = 0;
  while (chars < n && !unit.empty()) {
    for (size_t i = 0; i < unit.size() && chars < n;) {
      size_t len = 1;
      while (i + len < unit.size() && (static_cast<unsigned char>(unit[i + len]) & 0xC0) == 0x80) ++len;
      s.append(unit, i, len);
      i += len;
      ++chars;
    }
  }
  return s;
}

// Characters every Windows-1252 text may hold, accents and the euro sign
// included.
const char* const kWords[] = {"agua",  "Árbol", "niño",     "CAFÉ", "pingüino", "€uro", "O'Brien",
                              "señal", "x-y",   "Zaragoza", "zumo", "ÑANDÚ",    "1234", "  blancos"};

// The same for index keys: the General sort order codes of the euro sign
// are not known, so it stays out of indexed columns.
const char* const kKeyWords[] = {"agua",  "Árbol", "niño",     "CAFÉ", "pingüino", "eñe",  "O'Brien",
                                 "señal", "x-y",   "Zaragoza", "zumo", "ÑANDÚ",    "1234", "  blancos"};

Value text_or_null(Rng& r, int null_one_in, const std::string& s) {
  return r.range(1, null_one_in) == 1 ? null_value(ColumnType::Text) : make_text(s);
}

// Every column type and storage kind, with NULLs and edge values.
void build_types(const fs::path& path, BuildOptions o, std::string& manifest) {
  [[maybe_unused]] const Version v = o.version;
  o.creation_date = 44270.39505;
  Builder b(path, o);
  TableDesign t;
  t.name = "Tipos";
  t.columns = {
      {"id", ColumnType::Long, 0, true},   {"largo", ColumnType::Long},   {"entero", ColumnType::Integer},
      {"octeto", ColumnType::Byte},        {"si", ColumnType::Boolean},   {"texto", ColumnType::Text, 50},
      {"largo255", ColumnType::Text, 255}, {"nota", ColumnType::Memo},    {"fecha", ColumnType::DateTime},
      {"importe", ColumnType::Currency},   {"doble", ColumnType::Double}, {"simple", ColumnType::Single},
      {"binario", ColumnType::Binary, 20}, {"objeto", ColumnType::Ole}};
  t.indexes = {{"PrimaryKey", {{"id"}}, true}};
  const auto id = b.add_table(t);

  // Memo data around every storage boundary: inline (up to 64 bytes),
  // one LVAL row, chains of LVAL rows.
  const std::vector<std::string> memos = {"",
                                          "corto",
                                          "línea 1\r\nlínea 2",
                                          repeat_to("a", 64),
                                          repeat_to("b", 65),
                                          repeat_to("Mañana ", 1000),
                                          repeat_to("€", 700),
                                          repeat_to("cadena larga ", 3900),
                                          repeat_to("0123456789", 9000)};
  const int32_t longs[] = {0, 1, -1, 2147483647, -2147483647 - 1, 123456789};
  const int16_t ints[] = {0, -32768, 32767, 7};
  const double doubles[] = {0.0, -0.0, 1.5, -2.25, 1e300, -1e-300, 1e-7, 123456789.125, 0.1};
  // Days before 1899-12-30 stay whole: mdb-reader reads a negative date
  // with a time of day as if the fraction counted backwards.
  const double dates[] = {0.0, -2.0, 36526.5, 44270.999988, 2958460.0, -657434.0, 1.0 / 3};
  const int64_t money[] = {0, 10000, -500000, 12345678, 922337203685477580LL, -922337203685477580LL, 1};
  const float singles[] = {0.0f, 1.1f, -3.5f, 3.4e38f, 1e-30f};
  Rng r{7};
  for (int i = 0; i < 700; ++i) {
    std::vector<Value> row(t.columns.size());
    row[0] = null_value(ColumnType::Long);
    row[1] = r.range(1, 9) == 1 ? null_value(ColumnType::Long) : make_long(longs[i % 6]);
    row[2] = r.range(1, 9) == 1 ? null_value(ColumnType::Integer) : make_int(ints[i % 4]);
    row[3] = r.range(1, 9) == 1 ? null_value(ColumnType::Byte) : make_byte(static_cast<uint8_t>(i % 256));
    row[4] = make_bool(i % 3 == 0);
    row[5] = text_or_null(r, 7, i % 13 == 0 ? "" : kWords[i % 14] + std::to_string(i));
    // Rows of every size: up to 255 characters here, more memos below.
    row[6] = text_or_null(r, 5, repeat_to(kWords[(i + 3) % 14], static_cast<size_t>(i % 256)));
    row[7] =
        i % 11 == 0 ? null_value(ColumnType::Memo) : make_memo(memos[static_cast<size_t>(i) % memos.size()]);
    row[8] = r.range(1, 8) == 1 ? null_value(ColumnType::DateTime) : make_date(dates[i % 7] + (i % 5));
    row[9] = r.range(1, 8) == 1 ? null_value(ColumnType::Currency) : make_money(money[i % 7]);
    row[10] =
        r.range(1, 8) == 1 ? null_value(ColumnType::Double) : make_double(doubles[i % 9] * (i % 2 ? 1 : -1));
    row[11] = r.range(1, 8) == 1 ? null_value(ColumnType::Single) : make_single(singles[i % 5]);
    std::string bin;
    for (int k = 0; k < i % 21; ++k) bin.push_back(static_cast<char>((i * 7 + k) & 0xFF));
    row[12] = i % 17 == 0 ? null_value(ColumnType::Binary) : make_binary(bin);
    row[13] = i % 4 == 0 ? null_value(ColumnType::Ole)
                         : make_ole(repeat_to(bin + "\x01\x02", static_cast<size_t>(i * 37 % 9000)));
    b.add_row(id, row);
  }
  b.finish();
  manifest +=
      "{\"file\":" + json_str(path.filename().string()) +
      ",\"queries\":{},\"relationships\":[],\"indexes\":{" +
      "\"Tipos\":[{\"name\":\"PrimaryKey\",\"columns\":[[\"id\",true]],\"primary\":true,\"unique\":true}]}}";
}

// Every index kind over enough rows for leaves, node pages and several
// node levels; texts with accents and punctuation in the keys.
void build_indexes(const fs::path& path, BuildOptions o, std::string& manifest) {
  [[maybe_unused]] const Version v = o.version;
  o.creation_date = 44270.5;
  Builder b(path, o);
  TableDesign t;
  t.name = "Indices";
  t.columns = {{"codigo", ColumnType::Long},     {"nombre", ColumnType::Text, 100},
               {"grupo", ColumnType::Integer},   {"fecha", ColumnType::DateTime},
               {"precio", ColumnType::Currency}, {"activo", ColumnType::Boolean},
               {"clave", ColumnType::Text, 20}};
  t.indexes = {
      {"PrimaryKey", {{"codigo"}}, true},
      {"nombre", {{"nombre"}}, false, true},
      {"grupo", {{"grupo"}}},
      {"grupofecha", {{"grupo"}, {"fecha", false}}},
      {"preciodesc", {{"precio", false}}},
      {"clave", {{"clave"}}, false, false, true},
      {"claveactivo", {{"clave"}, {"activo"}}},
  };
  const auto id = b.add_table(t);
  Rng r{11};
  for (int i = 0; i < 6000; ++i) {
    const std::string word = kKeyWords[r.range(0, 13)];
    std::vector<Value> row = {
        make_long(static_cast<int32_t>(i * 3 - 9000)),
        make_text(repeat_to(word + " ", static_cast<size_t>(r.range(10, 80))) + "/" + std::to_string(i)),
        r.range(1, 10) == 1 ? null_value(ColumnType::Integer)
                            : make_int(static_cast<int16_t>(r.range(-50, 50))),
        make_date(static_cast<double>(r.range(30000, 45000)) +
                  static_cast<double>(r.range(0, 86399)) / 86400.0),
        r.range(1, 10) == 1 ? null_value(ColumnType::Currency) : make_money(r.range(-1000000, 1000000)),
        make_bool(r.range(0, 1) == 1),
        r.range(1, 4) == 1 ? null_value(ColumnType::Text) : make_text(kKeyWords[r.range(0, 13)]),
    };
    b.add_row(id, row);
  }
  b.finish();
  manifest += "{\"file\":" + json_str(path.filename().string()) +
              ",\"queries\":{},\"relationships\":[],\"indexes\":{\"Indices\":["
              "{\"name\":\"PrimaryKey\",\"columns\":[[\"codigo\",true]],\"primary\":true,\"unique\":true},"
              "{\"name\":\"nombre\",\"columns\":[[\"nombre\",true]],\"primary\":false,\"unique\":true},"
              "{\"name\":\"grupo\",\"columns\":[[\"grupo\",true]],\"primary\":false,\"unique\":false},"
              "{\"name\":\"grupofecha\",\"columns\":[[\"grupo\",true],[\"fecha\",false]],\"primary\":false,"
              "\"unique\":false},"
              "{\"name\":\"preciodesc\",\"columns\":[[\"precio\",false]],\"primary\":false,\"unique\":false},"
              "{\"name\":\"clave\",\"columns\":[[\"clave\",true]],\"primary\":false,\"unique\":false},"
              "{\"name\":\"claveactivo\",\"columns\":[[\"clave\",true],[\"activo\",true]],\"primary\":false,"
              "\"unique\":false}"
              "]}}";
}

// Relationships (enforced with and without cascades, and one that is not)
// and saved select queries of every clause the builder writes.
void build_links(const fs::path& path, BuildOptions o, std::string& manifest) {
  [[maybe_unused]] const Version v = o.version;
  o.creation_date = 44270.75;
  Builder b(path, o);
  TableDesign prov;
  prov.name = "Proveedores";
  prov.columns = {
      {"id", ColumnType::Long, 0, true}, {"nombre", ColumnType::Text, 40}, {"pais", ColumnType::Text, 2}};
  prov.indexes = {{"PrimaryKey", {{"id"}}, true}};
  TableDesign art;
  art.name = "Articulos";
  art.columns = {{"ref", ColumnType::Text, 10},
                 {"proveedor", ColumnType::Long},
                 {"precio", ColumnType::Currency},
                 {"familia", ColumnType::Long}};
  art.indexes = {{"PrimaryKey", {{"ref"}}, true}};
  TableDesign fam;
  fam.name = "Familias";
  fam.columns = {{"familia", ColumnType::Long}, {"nombre", ColumnType::Text, 30}};
  fam.indexes = {{"PrimaryKey", {{"familia"}}, true}};
  TableDesign lin;
  lin.name = "Lineas";
  lin.columns = {
      {"n", ColumnType::Long, 0, true}, {"ref", ColumnType::Text, 10}, {"cantidad", ColumnType::Integer}};
  lin.indexes = {{"PrimaryKey", {{"n"}}, true}, {"ref", {{"ref"}}}};
  const auto p = b.add_table(prov), a = b.add_table(art), f = b.add_table(fam), l = b.add_table(lin);
  b.add_relationship({"", "Articulos", {"proveedor"}, "Proveedores", {"id"}, true, false, true});
  b.add_relationship(
      {"FamiliasArticulos", "Articulos", {"familia"}, "Familias", {"familia"}, false, false, false});
  b.add_relationship({"", "Lineas", {"ref"}, "Articulos", {"ref"}, true, true, false});

  const char* paises[] = {"ES", "PT", "FR", "es"};
  for (int i = 0; i < 40; ++i) {
    const Value row[] = {null_value(ColumnType::Long), make_text("Proveedor Ñ" + std::to_string(i)),
                         make_text(paises[i % 4])};
    b.add_row(p, row);
  }
  for (int i = 0; i < 5; ++i) {
    const Value row[] = {make_long(i + 1), make_text("Familia " + std::to_string(i + 1))};
    b.add_row(f, row);
  }
  for (int i = 0; i < 300; ++i) {
    const Value row[] = {make_text("A-" + std::to_string(1000 + i)),
                         i % 9 == 0 ? null_value(ColumnType::Long) : make_long(1 + i % 40),
                         make_money(i * 2500),
                         make_long(1 + i % 7)};  // familias 6 and 7 do not exist: that one is not enforced
    b.add_row(a, row);
  }
  for (int i = 0; i < 900; ++i) {
    const Value row[] = {
        null_value(ColumnType::Long),
        i % 10 == 0 ? null_value(ColumnType::Text) : make_text("A-" + std::to_string(1000 + i % 300)),
        make_int(static_cast<int16_t>(i % 12))};
    b.add_row(l, row);
  }

  QueryDesign q1;
  q1.name = "ArticulosProveedor";
  q1.sources = {{"Articulos", ""}, {"Proveedores", ""}};
  q1.columns = {{"Articulos.ref", ""}, {"Proveedores.nombre", ""}, {"Articulos.precio", "Precio"}};
  q1.joins = {{JoinType::Inner, "Proveedores", "Articulos", "Proveedores.id = Articulos.proveedor"}};
  q1.where = "(((Proveedores.pais)=\"ES\"))";
  q1.order_by = {{"Articulos.precio", true}, {"Articulos.ref", false}};
  QueryDesign q2;
  q2.name = "LineasSinArticulo";
  q2.sources = {{"Lineas", "L"}, {"Articulos", ""}};
  q2.columns = {{"L.n", ""}, {"L.ref", ""}, {"Articulos.precio", ""}};
  q2.joins = {{JoinType::Left, "L", "Articulos", "L.ref = Articulos.ref"}};
  QueryDesign q3;
  q3.name = "Paises";
  q3.distinct = true;
  q3.sources = {{"Proveedores", ""}};
  q3.columns = {{"Proveedores.pais", ""}};
  q3.order_by = {{"Proveedores.pais", false}};
  b.add_query(q1);
  b.add_query(q2);
  b.add_query(q3);
  b.finish();

  manifest +=
      "{\"file\":" + json_str(path.filename().string()) + ",\"queries\":{" +
      "\"ArticulosProveedor\":{\"sql\":" +
      json_str(
          "SELECT Articulos.ref, Proveedores.nombre, Articulos.precio AS Precio\nFROM Proveedores INNER JOIN "
          "Articulos ON Proveedores.id = Articulos.proveedor\nWHERE (((Proveedores.pais)=\"ES\"))\nORDER BY "
          "Articulos.precio DESC, Articulos.ref;") +
      ",\"parts\":[\"Articulos.ref\",\"Proveedores.nombre\",\"Articulos.precio\",\"Proveedores.pais\"]}," +
      "\"LineasSinArticulo\":{\"sql\":" +
      json_str(
          "SELECT L.n, L.ref, Articulos.precio\nFROM Lineas AS L LEFT JOIN Articulos ON L.ref = "
          "Articulos.ref;") +
      ",\"parts\":[\"L.n\",\"L.ref\",\"Articulos.precio\"]}," + "\"Paises\":{\"sql\":" +
      json_str("SELECT DISTINCT Proveedores.pais\nFROM Proveedores\nORDER BY Proveedores.pais;") +
      ",\"parts\":[\"DISTINCT\",\"Proveedores.pais\"]}}," +
      "\"relationships\":["
      "{\"name\":\"ProveedoresArticulos\",\"table\":\"Articulos\",\"columns\":[\"proveedor\"],"
      "\"referenced_table\":\"Proveedores\",\"referenced_columns\":[\"id\"],\"grbit\":4096},"
      "{\"name\":\"FamiliasArticulos\",\"table\":\"Articulos\",\"columns\":[\"familia\"],"
      "\"referenced_table\":\"Familias\",\"referenced_columns\":[\"familia\"],\"grbit\":2},"
      "{\"name\":\"ArticulosLineas\",\"table\":\"Lineas\",\"columns\":[\"ref\"],"
      "\"referenced_table\":\"Articulos\",\"referenced_columns\":[\"ref\"],\"grbit\":256}],"
      "\"indexes\":{}}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_reader_samples DIR\n";
    return 2;
  }
  const fs::path dir = argv[1];
  try {
    fs::create_directories(dir);
    std::string manifest = "[";
    bool first = true;
    // Each sample plain and encoded (as Access's "Encrypt Database" leaves
    // a file): the other readers must read both alike.
    for (Version v : {Version::Jet3, Version::Jet4}) {
      for (const uint32_t key : {0u, 0x5EC2E0A7u}) {
        const std::string tag = std::string(v == Version::Jet3 ? "jet3" : "jet4") + (key ? "-encoded" : "");
        for (auto* build : {&build_types, &build_indexes, &build_links}) {
          if (!first) manifest += ",\n";
          first = false;
          const char* kind = build == &build_types ? "types" : build == &build_indexes ? "indexes" : "links";
          BuildOptions o;
          o.version = v;
          o.encoding_key = key;
          build(dir / (std::string(kind) + "-" + tag + ".mdb"), o, manifest);
        }
      }
    }
    manifest += "]\n";
    std::ofstream(dir / "manifest.json") << manifest;
  } catch (const jet::Error& e) {
    std::cerr << "make_reader_samples: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
