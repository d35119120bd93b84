// Jet SQL as real files write it: joins written with commas, names with
// accented capitals, Currency arithmetic, numeric text in arithmetic, names
// of outer selects, sub-selects in FROM, reserved words after a dot, and
// DELETE statements that delete all their rows or none. Each on a small
// builder-made database in both versions (where the version matters) and,
// where a corpus file shows it, on that file.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <sstream>
#include <tuple>

#include "jet/database.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"
#include "tools/dump/canonical_json.h"

namespace {

using namespace querytest;
namespace fs = std::filesystem;

std::vector<std::string> rows_of(jet::Recordset& rs) {
  std::vector<std::string> out;
  for (; !rs.eof(); rs.move_next()) {
    std::string r = "[";
    for (size_t i = 0; i < rs.fields().size(); ++i) r += (i ? "," : "") + jetdump::value_json(rs.field(i));
    out.push_back(r + "]");
  }
  return out;
}

std::vector<std::string> sorted_rows(jet::Database& db, const std::string& sql, const jet::Params& p = {}) {
  auto rs = db.open_recordset(sql, p);
  auto rows = rows_of(*rs);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A test over the database `Build` makes for the test's version, opened in
// `Mode`, and the check that statements give exactly the rows they should.
template <void (*Build)(const fs::path&, jet::Version), jet::OpenMode Mode = jet::OpenMode::ReadOnly>
class BuiltDatabase : public ::testing::TestWithParam<jet::Version> {
 protected:
  void SetUp() override {
    Build(dir_.path() / "db.mdb", GetParam());
    db_ = jet::Database::open(dir_.path() / "db.mdb", Mode);
  }
  // Each statement's rows, sorted, against the rows it should give.
  void expect_rows(const std::vector<std::pair<std::string, std::vector<std::string>>>& cases,
                   const jet::Params& p = {}) {
    for (const auto& [sql, rows] : cases) {
      SCOPED_TRACE(sql);
      try {
        EXPECT_EQ(sorted_rows(*db_, sql, p), rows);
      } catch (const jet::Error& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
  // A statement refused with `said` in its message (the place it names).
  void expect_refused(const std::string& sql, const std::string& said) {
    SCOPED_TRACE(sql);
    try {
      sorted_rows(*db_, sql);
      ADD_FAILURE() << "ran";
    } catch (const jet::Error& e) {
      EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
    }
  }
  testsupport::TempDir dir_;
  std::unique_ptr<jet::Database> db_;
};

// The Spanish corpus, beside the other one.
fs::path corpus_es() {
  const fs::path f = testsupport::corpus_dir();
  if (f.empty()) return {};
  const fs::path c = f.parent_path() / "corpus-es";
  return fs::exists(c) ? c : fs::path();
}

// ---- Joins written with commas --------------------------------------------

// Four tables keyed on each other, with repeated keys, rows without a
// partner and NULL keys:
//   a(k, x): 1 a1, 2 a2, 2 a2b, 3 a3, NULL an
//   b(k, j, y): 1 10 b1, 2 20 b2, 2 21 b2b, 4 40 b4, NULL NULL bn
//   c(j, z): 10 c10, 20 c20, 20 c20b, 21 c21, 99 c99
//   d(z, w): "C10" d1, "c20" d2, "c21" d3, "zz" d4   (text keys: case ignored)
void build_four(const fs::path& path, jet::Version v) {
  using jet::ColumnType;
  jet::Builder bld(path, {v, 44000});
  const auto a = bld.add_table({"a", {{"k", ColumnType::Long}, {"x", ColumnType::Text, 10}}, {}});
  const auto b = bld.add_table(
      {"b", {{"k", ColumnType::Long}, {"j", ColumnType::Long}, {"y", ColumnType::Text, 10}}, {}});
  const auto c = bld.add_table({"c", {{"j", ColumnType::Long}, {"z", ColumnType::Text, 10}}, {}});
  const auto d = bld.add_table({"d", {{"z", ColumnType::Text, 10}, {"w", ColumnType::Text, 10}}, {}});
  for (auto& r : std::vector<std::vector<jet::Value>>{
           {L(1), T("a1")}, {L(2), T("a2")}, {L(2), T("a2b")}, {L(3), T("a3")}, {N(), T("an")}})
    bld.add_row(a, r);
  for (auto& r : std::vector<std::vector<jet::Value>>{{L(1), L(10), T("b1")},
                                                      {L(2), L(20), T("b2")},
                                                      {L(2), L(21), T("b2b")},
                                                      {L(4), L(40), T("b4")},
                                                      {N(), N(), T("bn")}})
    bld.add_row(b, r);
  for (auto& r : std::vector<std::vector<jet::Value>>{
           {L(10), T("c10")}, {L(20), T("c20")}, {L(20), T("c20b")}, {L(21), T("c21")}, {L(99), T("c99")}})
    bld.add_row(c, r);
  for (auto& r : std::vector<std::vector<jet::Value>>{
           {T("C10"), T("d1")}, {T("c20"), T("d2")}, {T("c21"), T("d3")}, {T("zz"), T("d4")}})
    bld.add_row(d, r);
  bld.finish();
}

using CommaJoins = BuiltDatabase<build_four>;

// Each comma form gives exactly the rows of its INNER JOIN form, whatever
// order the tables are listed in and whichever table the equalities tie
// to which; the number of rows is checked too, so that two wrong results
// cannot agree by accident.
TEST_P(CommaJoins, GiveTheRowsOfTheirInnerJoinForms) {
  struct Case {
    const char* comma;
    const char* inner;
    size_t rows;
  };
  const std::vector<Case> cases = {
      // Three tables in a chain, listed in its order and out of it.
      {"SELECT a.x, b.y, c.z FROM a, b, c WHERE a.k = b.k AND b.j = c.j",
       "SELECT a.x, b.y, c.z FROM (a INNER JOIN b ON a.k = b.k) INNER JOIN c ON b.j = c.j", 7},
      {"SELECT a.x, b.y, c.z FROM a, c, b WHERE c.j = b.j AND b.k = a.k",
       "SELECT a.x, b.y, c.z FROM (a INNER JOIN b ON a.k = b.k) INNER JOIN c ON b.j = c.j", 7},
      {"SELECT a.x, b.y, c.z FROM c, a, b WHERE a.k = b.k AND b.j = c.j",
       "SELECT a.x, b.y, c.z FROM (a INNER JOIN b ON a.k = b.k) INNER JOIN c ON b.j = c.j", 7},
      // Four tables, the last tied by text (case ignored), with a condition
      // on one table and one across two that is no equality.
      {"SELECT a.x, b.y, c.z, d.w FROM d, a, c, b WHERE a.k = b.k AND b.j = c.j AND c.z = d.z",
       "SELECT a.x, b.y, c.z, d.w FROM ((a INNER JOIN b ON a.k = b.k) INNER JOIN c ON b.j = c.j) "
       "INNER JOIN d ON c.z = d.z",
       5},
      {"SELECT a.x, c.z FROM a, b, c, d WHERE a.k = b.k AND b.j = c.j AND c.z = d.z AND a.x <> 'a1' AND "
       "b.y < c.z",
       "SELECT a.x, c.z FROM ((a INNER JOIN b ON a.k = b.k) INNER JOIN c ON b.j = c.j) INNER JOIN d ON "
       "c.z = d.z WHERE a.x <> 'a1' AND b.y < c.z",
       4},
      // Two equalities between the same pair of tables; a star over three.
      {"SELECT * FROM a, b, c WHERE a.k = b.k AND b.j = c.j AND a.k = b.j - 18",
       "SELECT * FROM (a INNER JOIN b ON (a.k = b.k AND a.k = b.j - 18)) INNER JOIN c ON b.j = c.j", 4},
      // A table that no equality ties: every row of it with each joined row.
      {"SELECT a.x, b.y, d.w FROM a, b, d WHERE a.k = b.k AND d.w IN ('d1', 'd4')",
       "SELECT a.x, b.y, d.w FROM a INNER JOIN b ON a.k = b.k, d WHERE d.w IN ('d1', 'd4')", 10},
      // A comma beside a written join.
      {"SELECT a.x, b.y, c.z FROM a INNER JOIN b ON a.k = b.k, c WHERE c.j = b.j",
       "SELECT a.x, b.y, c.z FROM (a INNER JOIN b ON a.k = b.k) INNER JOIN c ON b.j = c.j", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comma);
    const auto got = sorted_rows(*db_, c.comma);
    EXPECT_EQ(got, sorted_rows(*db_, c.inner));
    EXPECT_EQ(got.size(), c.rows);
  }
  // With no condition at all, every combination.
  EXPECT_EQ(sorted_rows(*db_, "SELECT a.x, b.y, c.z FROM a, b, c").size(), 5u * 5u * 5u);
  // A text against a number is still refused, not silently unmatched.
  EXPECT_THROW(sorted_rows(*db_, "SELECT a.x FROM a, b, d WHERE a.k = b.k AND d.z = b.j"), jet::Error);
}

// The same on a real file: orders with their customers and employees, and
// with their lines as well.
TEST(CommaJoinsOnACorpusFile, GiveTheRowsOfTheirInnerJoinForms) {
  if (corpus_es().empty()) GTEST_SKIP() << "no corpus";
  auto db = jet::Database::open(corpus_es() / "python__Neptuno.mdb");
  const auto three = sorted_rows(*db,
                                 "SELECT Pedidos.IdPedido, Clientes.NombreCompañía, Empleados.Apellidos "
                                 "FROM Pedidos, Clientes, Empleados WHERE Pedidos.IdCliente = "
                                 "Clientes.IdCliente AND Empleados.IdEmpleado = Pedidos.IdEmpleado");
  EXPECT_EQ(three.size(), 830u);
  EXPECT_EQ(three, sorted_rows(*db,
                               "SELECT Pedidos.IdPedido, Clientes.NombreCompañía, Empleados.Apellidos FROM "
                               "(Pedidos INNER JOIN Clientes ON Pedidos.IdCliente = Clientes.IdCliente) "
                               "INNER JOIN Empleados ON Empleados.IdEmpleado = Pedidos.IdEmpleado"));
  const auto four = sorted_rows(
      *db,
      "SELECT Pedidos.IdPedido, Clientes.NombreCompañía, Productos.NombreProducto, [Detalles de "
      "pedidos].Cantidad FROM [Detalles de pedidos], Clientes, Productos, Pedidos WHERE Pedidos.IdCliente = "
      "Clientes.IdCliente AND Pedidos.IdPedido = [Detalles de pedidos].IdPedido AND Productos.IdProducto = "
      "[Detalles de pedidos].IdProducto");
  EXPECT_EQ(four.size(), 2155u);
  EXPECT_EQ(four, sorted_rows(*db,
                              "SELECT Pedidos.IdPedido, Clientes.NombreCompañía, Productos.NombreProducto, "
                              "[Detalles de pedidos].Cantidad FROM ((Pedidos INNER JOIN Clientes ON "
                              "Pedidos.IdCliente = Clientes.IdCliente) INNER JOIN [Detalles de pedidos] ON "
                              "Pedidos.IdPedido = [Detalles de pedidos].IdPedido) INNER JOIN Productos ON "
                              "Productos.IdProducto = [Detalles de pedidos].IdProducto"));
}

// ---- Names with accented capitals ------------------------------------------

// A Spanish library's loans: names with accents and Ñ, a saved query over
// them and, in Jet 4, a column named in Cyrillic.
void build_loans(const fs::path& path, jet::Version v) {
  using jet::ColumnType;
  jet::Builder b(path, {v, 44000});
  std::vector<jet::ColumnDesign> cols = {
      {"Número de la semana", ColumnType::Long}, {"Año", ColumnType::Long}, {"Título", ColumnType::Text, 30}};
  if (v == jet::Version::Jet4) cols.push_back({"Город", ColumnType::Text, 20});
  const auto t = b.add_table({"Préstamos", cols, {}});
  for (int i = 1; i <= 3; ++i) {
    std::vector<jet::Value> row = {L(i), L(2000 + i), T("Libro " + std::to_string(i))};
    if (v == jet::Version::Jet4) row.push_back(T("Sofía"));
    b.add_row(t, row);
  }
  jet::QueryDesign q;
  q.name = "Señales";
  q.sources = {{"Préstamos", ""}};
  q.columns = {{"[Préstamos].[Número de la semana]", ""}, {"[Préstamos].[Año]", ""}};
  q.where = "((([Préstamos].[Año])>2001))";
  b.add_query(q);
  b.finish();
}

using AccentedNames = BuiltDatabase<build_loans>;

// Tables, saved queries, columns, qualifiers and `!` references are found
// whatever the case of their accented letters, as Access finds them.
TEST_P(AccentedNames, FoldCaseForEveryLetter) {
  std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"SELECT [NÚMERO de la semana], AÑO FROM [PRÉSTAMOS] WHERE AÑO = 2002", {"[2,2002]"}},
      {"SELECT P.[número DE LA SEMANA] FROM préstamos AS p WHERE p.TÍTULO = 'libro 3'", {"[3]"}},
      {"SELECT [PRÉSTAMOS]![AÑO] FROM Préstamos WHERE [préstamos]![NÚmero de "
       "la semana] = 1",
       {"[2001]"}},
      {"SELECT * FROM [SEÑALES]", {"[2,2002]", "[3,2003]"}},
      {"SELECT s.AÑO FROM señales AS S WHERE S.[NÚMERO DE LA SEMANA] = 3", {"[2003]"}},
  };
  if (GetParam() == jet::Version::Jet4)
    cases.push_back({"SELECT [ГОРОД] FROM Préstamos WHERE Año = 2001", {"[\"Sofía\"]"}});
  expect_rows(cases);
  // A record set's field by name, and a parameter's.
  auto rs = db_->open_recordset("SELECT Año FROM Préstamos WHERE Año = [Año Pedido]",
                                jet::Params().set("AÑO PEDIDO", L(2003)));
  ASSERT_FALSE(rs->eof());
  EXPECT_EQ(rs->field("AÑO").i, 2003);
  // An accent is no case: the name without it is another name.
  EXPECT_THROW(sorted_rows(*db_, "SELECT * FROM Prestamos"), jet::Error);
  EXPECT_THROW(db_->table("PRESTAMOS"), jet::Error);
  EXPECT_EQ(db_->table("PRÉSTAMOS").name, "Préstamos");
}

// The rule itself, on names from several alphabets: ASCII, Latin-1,
// Latin Extended-A (capitals and small letters alternate), Greek, Cyrillic,
// and bytes that are no UTF-8.
TEST(NameCase, EveryLetterWithTwoCasesFolds) {
  struct Case {
    const char *a, *b;
    bool equal;
  };
  const Case cases[] = {
      {"Clientes", "CLIENTES", true},
      {"Préstamos", "PRÉSTAMOS", true},   // é / É
      {"Año", "AÑO", true},               // ñ / Ñ
      {"Łódź", "łÓDŹ", true},             // Łódź / łÓDŹ
      {"Σοφία", "σΟΦΊΑ", true},           // Σοφία / σΟΦΊΑ
      {"Город", "гОРОД", true},           // Город / гОРОД
      {"Prestamos", "Préstamos", false},  // an accent is no case
      {"ß", "SS", false},                 // ß has no one-letter capital
      {"a\xFF", "A\xFF", true},           // a byte that is no UTF-8 stands for itself
      {"a\xFF", "a\xFE", false},
      {"ab", "abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(jet::names_equal(c.a, c.b), c.equal);
    EXPECT_EQ(jet::name_key(c.a) == jet::name_key(c.b), c.equal);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, AccentedNames, testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

// ---- Currency arithmetic and numeric text -----------------------------------

// Amounts as an office file holds them: Currency, a count, a Single
// discount, numeric text in both regional forms, and text that is none.
void build_amounts(const fs::path& path, jet::Version v) {
  using jet::ColumnType;
  jet::Builder b(path, {v, 44000});
  const auto t = b.add_table({"importes",
                              {{"id", ColumnType::Long},
                               {"m", ColumnType::Currency},
                               {"n", ColumnType::Integer},
                               {"s", ColumnType::Single},
                               {"d", ColumnType::Double},
                               {"t", ColumnType::Text, 20}},
                              {}});
  const jet::Value single{ColumnType::Single, false, 0, 0.5, {}};
  const std::vector<std::vector<jet::Value>> rows = {
      {L(1), M(117188), Int(100), single, D(0.1), T("12,50")},
      {L(2), M(1000), Int(3), single, D(0.2), T("1.234,5")},
      {L(3), M(10001), Int(7), single, D(0.3), T("2.5")},
      {L(4), M(10003), Int(-2), single, D(0.4), T("abc")},
  };
  for (const auto& r : rows) b.add_row(t, r);
  b.finish();
}

class Arithmetic : public BuiltDatabase<build_amounts> {
 protected:
  // An expression on a row, and the value (as JSON) and type it gives.
  struct Case {
    const char* expr;
    int id;
    const char* json;
    jet::ColumnType type;
  };

  // The single value of `expr` on the row `id`, as JSON, and its type.
  std::pair<std::string, jet::ColumnType> value(const std::string& expr, int id = 1) {
    auto rs = db_->open_recordset("SELECT " + expr + " FROM importes WHERE id = " + std::to_string(id));
    return {jetdump::value_json(rs->field(0)), rs->fields()[0].type};
  }

  void expect_values(std::span<const Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.expr);
      try {
        const auto [json, type] = value(c.expr, c.id);
        EXPECT_EQ(json, c.json);
        EXPECT_EQ(type, c.type);
      } catch (const jet::Error& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
};

// Currency with Currency, an integer or a Single is Currency, computed in
// units of 1/10000 without a binary fraction's error; with a Double it is
// a Double, and / gives a Double, as in Jet.
TEST_P(Arithmetic, CurrencyStaysCurrencyAndExact) {
  using jet::ColumnType;
  const Case cases[] = {
      {"m * 100", 1, "\"1171.8800\"", ColumnType::Currency},  // 11.7188 x 100, not 1171.8799999999999
      {"CCur(m / 100) * 100", 1, "\"11.7200\"", ColumnType::Currency},
      {"m * n", 2, "\"0.3000\"", ColumnType::Currency},  // 0.1 x 3, not 0.30000000000000004
      {"m * m", 3, "\"1.0002\"", ColumnType::Currency},  // 1.00020001: rounded
      {"m * s", 3, "\"0.5000\"", ColumnType::Currency},  // 0.50005: half to even
      {"m * s", 4, "\"0.5002\"", ColumnType::Currency},  // 0.50015: half to even
      {"m + s - n", 4, "\"3.5003\"", ColumnType::Currency},
      {"-m * n", 4, "\"2.0006\"", ColumnType::Currency},
      {"m * d", 2, "0.020000000000000004", ColumnType::Double},  // 0.1 x 0.2 in binary
      {"m / n", 2, "0.03333333333333333", ColumnType::Double},
  };
  expect_values(cases);
  // A sum of Currency products is exact: 11.7188 x 100 + 0.1 x 3 +
  // 1.0001 x 7 + 1.0003 x -2.
  auto rs = db_->open_recordset("SELECT Sum(m * n) AS total FROM importes");
  EXPECT_EQ(rs->fields()[0].type, ColumnType::Currency);
  EXPECT_EQ(jetdump::value_json(rs->field(0)), "\"1177.1801\"");
  // Beyond Currency's range is an error, not a wrapped number.
  EXPECT_THROW(value("CCur(900000000000000) * 100"), jet::Error);
  EXPECT_THROW(value("CCur(900000000000000) + CCur(900000000000000)"), jet::Error);
}

// A text that reads as a number is that number in arithmetic (in the
// regional form, "1.234,5", or with a point, "2.5"); two texts joined by +
// are one text; a text that is no number is the error, named.
TEST_P(Arithmetic, NumericTextIsItsNumber) {
  using jet::ColumnType;
  const Case cases[] = {
      {"1 + '2'", 1, "3", ColumnType::Double},
      {"n + t", 1, "112.5", ColumnType::Double},
      {"t * 2", 2, "2469", ColumnType::Double},
      {"t - n", 3, "-4.5", ColumnType::Double},
      {"'3' * '2'", 1, "6", ColumnType::Double},
      {"'1' + '2'", 1, "\"12\"", ColumnType::Text},
      {"m + Format(n, '0.00')", 2, "3.1", ColumnType::Double},  // "3,00": as Format writes it
  };
  expect_values(cases);
  try {
    value("n + t", 4);
    ADD_FAILURE() << "'abc' computed";
  } catch (const jet::Error& e) {
    EXPECT_NE(std::string(e.what()).find("'abc' is not a number"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, Arithmetic, testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

// ---- Sub-selects, reserved words after a dot, crosstabs read as sources -----

// Students, courses, their marks, and months whose columns are named with
// reserved words; a crosstab of the marks without an IN (...) list.
//   alumnos: 1 Ana, 2 Beto, 3 Carla; cursos: 101, 102, 103
//   notas (alumno, curso, nota): 1 101 7, 1 102 8, 2 101 5, 3 101 9,
//                                3 102 6, 3 103 4
void build_school(const fs::path& path, jet::Version v) {
  using jet::ColumnType;
  jet::Builder b(path, {v, 44000});
  const auto alumnos =
      b.add_table({"alumnos", {{"id_alumno", ColumnType::Long}, {"nombre", ColumnType::Text, 20}}, {}});
  const auto cursos = b.add_table({"cursos", {{"id_curso", ColumnType::Long}}, {}});
  const auto notas = b.add_table(
      {"notas",
       {{"id_alumno", ColumnType::Long}, {"id_curso", ColumnType::Long}, {"nota", ColumnType::Long}},
       {}});
  const auto meses = b.add_table(
      {"meses",
       {{"Num", ColumnType::Long}, {"Desc", ColumnType::Text, 20}, {"Group", ColumnType::Text, 5}},
       {}});
  for (auto& r :
       std::vector<std::vector<jet::Value>>{{L(1), T("Ana")}, {L(2), T("Beto")}, {L(3), T("Carla")}})
    b.add_row(alumnos, r);
  for (int c : {101, 102, 103}) {
    std::vector<jet::Value> r = {L(c)};
    b.add_row(cursos, r);
  }
  for (auto [a, c, n] :
       {std::tuple{1, 101, 7}, {1, 102, 8}, {2, 101, 5}, {3, 101, 9}, {3, 102, 6}, {3, 103, 4}}) {
    std::vector<jet::Value> r = {L(a), L(c), L(n)};
    b.add_row(notas, r);
  }
  for (auto& r :
       std::vector<std::vector<jet::Value>>{{L(1), T("enero"), T("i")}, {L(2), T("febrero"), T("i")}})
    b.add_row(meses, r);
  jet::QueryDesign x;
  x.name = "NotasPorCurso";
  x.sources = {{"notas", ""}};
  x.columns = {{"notas.id_alumno", ""}};
  x.group_by = {"notas.id_alumno"};
  x.transform = "Sum(notas.nota) AS SumaDeNota";
  x.pivot = "notas.id_curso";
  b.add_query(x);
  x.name = "NotasMinimas";  // the same over the marks of at least [minima]
  x.where = "(((notas.nota)>=[minima]))";
  b.add_query(x);
  b.finish();
}

using SubSelects = BuiltDatabase<build_school, jet::OpenMode::SharedUpdate>;

// A sub-select inside a sub-select reads a column of the statement two
// levels out (the students who take every course); a name that is a column
// nowhere is still a parameter.
TEST_P(SubSelects, ReadTheColumnsOfStatementsTwoLevelsOut) {
  expect_rows(
      {
          {"SELECT alu.nombre FROM alumnos AS alu WHERE NOT EXISTS (SELECT * FROM cursos AS c WHERE NOT "
           "EXISTS "
           "(SELECT * FROM notas AS n WHERE n.id_curso = c.id_curso AND n.id_alumno = alu.id_alumno))",
           {"[\"Carla\"]"}},
          {"SELECT alu.nombre, (SELECT Count(*) FROM cursos AS c WHERE EXISTS (SELECT * FROM notas AS n "
           "WHERE "
           "n.id_curso = c.id_curso AND n.id_alumno = alu.id_alumno)) AS cursados FROM alumnos AS alu",
           {"[\"Ana\",2]", "[\"Beto\",1]", "[\"Carla\",3]"}},
          {"SELECT nombre FROM alumnos AS alu WHERE EXISTS (SELECT * FROM cursos AS c WHERE c.id_curso = 103 "
           "AND "
           "EXISTS (SELECT * FROM notas AS n WHERE n.id_curso = c.id_curso AND n.id_alumno = alu.id_alumno "
           "AND "
           "n.nota >= [nota minima]))",
           {"[\"Carla\"]"}},
      },
      jet::Params().set("nota minima", L(4)));
  EXPECT_THROW(sorted_rows(*db_,
                           "SELECT nombre FROM alumnos AS alu WHERE EXISTS (SELECT * FROM cursos AS c WHERE "
                           "EXISTS (SELECT * FROM notas AS n WHERE n.nota >= [nota minima]))"),
               jet::Error);  // no value for it
}

// A sub-select in FROM, written in parentheses or in the form Access stores
// it in ([SELECT ...]. AS t), alone, joined, beside a comma, without alias.
TEST_P(SubSelects, InFromAreDerivedTables) {
  expect_rows({
      {"SELECT t.nombre FROM (SELECT nombre, id_alumno FROM alumnos WHERE id_alumno > 1) AS t",
       {"[\"Beto\"]", "[\"Carla\"]"}},
      {"SELECT t.nombre FROM [SELECT nombre, id_alumno FROM alumnos WHERE id_alumno > 1]. AS t",
       {"[\"Beto\"]", "[\"Carla\"]"}},
      {"SELECT t.nombre FROM [SELECT nombre, id_alumno FROM alumnos WHERE id_alumno > 1;]. t WHERE "
       "t.id_alumno < 3",
       {"[\"Beto\"]"}},
      {"SELECT a.nombre, t.total FROM alumnos AS a INNER JOIN (SELECT id_alumno, Sum(nota) AS total FROM "
       "notas "
       "GROUP BY id_alumno) AS t ON a.id_alumno = t.id_alumno",
       {"[\"Ana\",15]", "[\"Beto\",5]", "[\"Carla\",19]"}},
      {"SELECT a.nombre, t.mejor FROM alumnos a, [SELECT id_alumno, Max(nota) AS mejor FROM notas GROUP BY "
       "id_alumno]. AS t WHERE a.id_alumno = t.id_alumno AND t.mejor > 7",
       {"[\"Ana\",8]", "[\"Carla\",9]"}},
      {"SELECT nombre FROM (SELECT nombre FROM alumnos WHERE id_alumno = 2)", {"[\"Beto\"]"}},
      {"SELECT Count(*) FROM (SELECT DISTINCT id_curso FROM notas) AS d", {"[3]"}},
  });
  // A fault inside is named with its place in the whole statement.
  expect_refused("SELECT * FROM [SELECT nombre FROM alumnos WHERE]. AS t", "position 48");
}

// After a dot (or a bang) a reserved word names a column.
TEST_P(SubSelects, ReservedWordsAfterADotAreColumns) {
  expect_rows({
      {"SELECT meses.Desc FROM meses WHERE meses.Num = 2", {"[\"febrero\"]"}},
      {"SELECT m.Desc, m.Group FROM meses AS m WHERE m.Group = 'i' ORDER BY m.Desc DESC",
       {"[\"enero\",\"i\"]", "[\"febrero\",\"i\"]"}},
      {"SELECT meses!Desc FROM meses WHERE meses.[Num] = 1", {"[\"enero\"]"}},
  });
  // Alone, a reserved word is still refused, with its place.
  expect_refused("SELECT Desc FROM meses", "position 8");
}

// A crosstab without an IN (...) list read by another statement: run to
// learn its columns, and run again each time, since its data decides them.
TEST_P(SubSelects, CrosstabsWithoutAnInListAreSources) {
  auto names = [&](const std::string& sql) {
    std::vector<std::string> out;
    auto rs = db_->open_recordset(sql);
    for (const auto& f : rs->fields()) out.push_back(f.name);
    return out;
  };
  EXPECT_EQ(names("SELECT * FROM NotasPorCurso"),
            (std::vector<std::string>{"id_alumno", "101", "102", "103"}));
  expect_rows({
      {"SELECT * FROM NotasPorCurso", {"[1,7,8,null]", "[2,5,null,null]", "[3,9,6,4]"}},
      {"SELECT x.id_alumno, x.[103] FROM NotasPorCurso AS x WHERE x.[103] IS NOT NULL", {"[3,4]"}},
      {"SELECT a.nombre, x.[101] FROM alumnos AS a INNER JOIN NotasPorCurso AS x ON a.id_alumno = "
       "x.id_alumno "
       "WHERE x.[102] IS NULL",
       {"[\"Beto\",5]"}},
  });
  // Its columns are those the parameters' values give.
  auto rs = db_->open_recordset("SELECT * FROM NotasMinimas", jet::Params().set("minima", L(8)));
  std::vector<std::string> got;
  for (const auto& f : rs->fields()) got.push_back(f.name);
  EXPECT_EQ(got, (std::vector<std::string>{"id_alumno", "101", "102"}));
  EXPECT_EQ(rows_of(*rs), (std::vector<std::string>{"[1,null,8]", "[3,9,null]"}));
  // The only mark of course 103 goes: so does its column.
  EXPECT_EQ(jet::execute_delete(*db_, "DELETE FROM notas WHERE id_curso = 103"), 1u);
  EXPECT_EQ(names("SELECT * FROM NotasPorCurso"), (std::vector<std::string>{"id_alumno", "101", "102"}));
  expect_rows({{"SELECT * FROM NotasPorCurso", {"[1,7,8]", "[2,5,null]", "[3,9,6]"}}});
}

INSTANTIATE_TEST_SUITE_P(Versions, SubSelects, testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

// ---- A user table whose name begins with "~" --------------------------------

// Access hides nothing by a name's first character: a table named "~..."
// whose flags are not a system table's (0x1001, as real files hold one) is
// read, dumped and deleted from like any other.
TEST(TildeTables, AreOrdinaryTables) {
  for (auto v : {jet::Version::Jet3, jet::Version::Jet4}) {
    SCOPED_TRACE(v == jet::Version::Jet3 ? "Jet 3" : "Jet 4");
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "tilde.mdb";
    {
      jet::Builder b(file, {v, 44000});
      const auto t = b.add_table({"~Copia de clientes", {{"id", jet::ColumnType::Long}}, {}, 0x1001});
      for (int i = 1; i <= 3; ++i) {
        std::vector<jet::Value> row = {L(i)};
        b.add_row(t, row);
      }
      b.finish();
    }
    auto db = jet::Database::open(file, jet::OpenMode::SharedUpdate);
    const auto tables = db->catalog().user_tables();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->name, "~Copia de clientes");
    EXPECT_EQ(sorted_rows(*db, "SELECT id FROM [~copia DE clientes] WHERE id > 1"),
              (std::vector<std::string>{"[2]", "[3]"}));
    std::ostringstream dumped;
    jetdump::dump(*db, dumped);
    EXPECT_NE(dumped.str().find("~Copia de clientes"), std::string::npos);
    EXPECT_EQ(jet::execute_delete(*db, "DELETE FROM [~Copia de clientes] WHERE id = 2"), 1u);
    EXPECT_EQ(sorted_rows(*db, "[~Copia de clientes]").size(), 2u);
  }
  // Flags that make a system table are not the builder's to write.
  testsupport::TempDir dir;
  jet::Builder b(dir.path() / "x.mdb", {jet::Version::Jet4, 44000});
  EXPECT_THROW(b.add_table({"~x", {{"id", jet::ColumnType::Long}}, {}, 0x80000000u}), jet::Error);
}

INSTANTIATE_TEST_SUITE_P(Versions, CommaJoins, testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
