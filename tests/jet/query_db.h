// Small databases for the query tests, made with jet::Builder in either
// version: the client tables of the application with the rows that test
// one rule apiece, and a few tables for types and joins.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "jet/builder/builder.h"
#include "jet/query/params.h"
#include "tools/mkclientes/clientes_schema.h"

namespace querytest {

inline jet::Value L(int32_t v) {
  return jet::make_long(v);
}
inline jet::Value T(std::string s) {
  return jet::make_text(std::move(s));
}
inline jet::Value D(double v) {
  return jet::make_double(v);
}
inline jet::Value M(int64_t units) {
  return jet::make_money(units);
}
inline jet::Value B(bool v) {
  return jet::make_bool(v);
}
inline jet::Value N() {
  return jet::null_value(jet::ColumnType::Text);
}
inline jet::Value Byte(int v) {
  return jet::Value{jet::ColumnType::Byte, false, v, 0, {}};
}
inline jet::Value Int(int v) {
  return jet::Value{jet::ColumnType::Integer, false, v, 0, {}};
}

// Client statuses and jobs (codtra, planing) per client, as in the shared
// fixtures' edge cases; `TrabaCLI3` is the saved join query, or with
// `query_as_table` a table holding the join's rows.
//
//   client   clies   jobs (codtra/planing)          pending, not active
//   1        "A"     REP/0                           -
//   2        NULL    REP/0                           - (NULL <> 'A' is not true)
//   3        ""      REV/0                           REV
//   4        "a"     MANT/0                          - ("a" = "A")
//   5        "B"     PINT/NULL, PINT/0               PINT/0
//   6        "X"     NULL/0, ""/0                    both
//   7        "N"     O'BRIEN/0                       O'BRIEN
//   8        "B"     CALD/0, CALD/0, CALD/3          CALD/0 twice
//   9        "I"     (none)                          -
//   10       "B"     rep/0, REP/0                    both
//   11       "B"     AVERÍA/0                        AVERÍA
//   12       "á"     ELEC/0                          ELEC ("á" <> "A")
//   (none)   -       FONT/0 for codcli 999 and NULL  - (no partner)
// 11 rows of TrabaCLI3 are pending jobs of inactive clients.
inline constexpr int kPurgeRows = 11;
inline constexpr int kJoinRows = 16;  // rows of TrabaCLI3

inline void build_clients(const std::filesystem::path& path, jet::Version version, bool query_as_table) {
  using jet::ColumnType;
  jet::Builder b(path, {version, 44000});
  jet::TableDesign clientes{"clientes",
                            {{"CLICOD", ColumnType::Long},
                             {"nombre", ColumnType::Text, 50},
                             {"clies", ColumnType::Text, 1},
                             {"notas", ColumnType::Memo}},
                            {{"PrimaryKey", {{"CLICOD"}}, true}}};
  jet::TableDesign trabajos{
      "trabajos",
      {{"id", ColumnType::Long, 0, true},
       {"codcli", ColumnType::Long},
       {"codtra", ColumnType::Text, 10},
       {"planing", ColumnType::Long},
       {"importe", ColumnType::Currency}},
      {{"PrimaryKey", {{"id"}}, true}, {"codcli", {{"codcli"}}}, {"codclicodtra", {{"codcli"}, {"codtra"}}}}};
  const auto tc = b.add_table(clientes);
  const auto tt = b.add_table(trabajos);
  struct Client {
    int code;
    jet::Value status;
  };
  const std::vector<Client> clients = {{1, T("A")}, {2, N()},     {3, T("")},   {4, T("a")},
                                       {5, T("B")}, {6, T("X")},  {7, T("N")},  {8, T("B")},
                                       {9, T("I")}, {10, T("B")}, {11, T("B")}, {12, T("\xC3\xA1")}};
  for (const auto& c : clients) {
    std::vector<jet::Value> row = {L(c.code), T("Cliente " + std::to_string(c.code)), c.status, N()};
    b.add_row(tc, row);
  }
  struct Job {
    jet::Value codcli, codtra, planing;
  };
  const std::vector<Job> jobs = {
      {L(1), T("REP"), L(0)},
      {L(2), T("REP"), L(0)},
      {L(3), T("REV"), L(0)},
      {L(4), T("MANT"), L(0)},
      {L(5), T("PINT"), N()},
      {L(5), T("PINT"), L(0)},
      {L(6), N(), L(0)},
      {L(6), T(""), L(0)},
      {L(7), T("O'BRIEN"), L(0)},
      {L(8), T("CALD"), L(0)},
      {L(8), T("CALD"), L(0)},
      {L(8), T("CALD"), L(3)},
      {L(999), T("FONT"), L(0)},
      {N(), T("FONT"), L(0)},
      {L(10), T("rep"), L(0)},
      {L(10), T("REP"), L(0)},
      {L(11),
       T("AVER\xC3\x8D"
         "A"),
       L(0)},
      {L(12), T("ELEC"), L(0)},
  };
  int64_t money = 0;
  for (const auto& j : jobs) {
    std::vector<jet::Value> row = {N(), j.codcli, j.codtra, j.planing, M(money += 12345)};
    b.add_row(tt, row);
  }
  if (query_as_table) {
    jet::TableDesign t{"TrabaCLI3",
                       {{"CLICOD", ColumnType::Long},
                        {"clies", ColumnType::Text, 1},
                        {"codtra", ColumnType::Text, 10},
                        {"planing", ColumnType::Long}},
                       {}};
    const auto tq = b.add_table(t);
    for (const auto& j : jobs)
      for (const auto& c : clients)
        if (!j.codcli.null && j.codcli.i == c.code) {
          std::vector<jet::Value> row = {L(c.code), c.status, j.codtra, j.planing};
          b.add_row(tq, row);
        }
  } else {
    b.add_query(mkclientes::trabacli3_query());
  }
  b.finish();
}

// Tables for the other tests:
//   tipos(id Long, b Byte, i Integer, l Long, d Double, m Currency, f Boolean,
//         t Text(20), dt Date) -- a few rows with NULLs;
//   izq(k Long, x Text) and der(k Long, y Text) for joins, with duplicate
//   keys, missing partners and NULL keys; saved queries over them.
inline void build_misc(const std::filesystem::path& path, jet::Version version) {
  using jet::ColumnType;
  jet::Builder b(path, {version, 44000});
  const auto tipos = b.add_table({"tipos",
                                  {{"id", ColumnType::Long},
                                   {"b", ColumnType::Byte},
                                   {"i", ColumnType::Integer},
                                   {"l", ColumnType::Long},
                                   {"d", ColumnType::Double},
                                   {"m", ColumnType::Currency},
                                   {"f", ColumnType::Boolean},
                                   {"t", ColumnType::Text, 20},
                                   {"dt", ColumnType::DateTime}},
                                  {}});
  auto date = [](double d) { return jet::make_date(d); };
  const std::vector<std::vector<jet::Value>> rows = {
      {L(1), Byte(5), Int(5), L(5), D(5.0), M(50000), B(true), T("abc"), date(36526.5)},  // 2000-01-01 12:00
      {L(2), Byte(7), Int(-3), L(70000), D(2.5), M(25000), B(false), T("ABC"), date(0)},
      {L(3), N(), N(), N(), N(), N(), B(false), N(), N()},
      {L(4), Byte(0), Int(0), L(0), D(-0.5), M(-5000), B(true),
       T("\xC3\xA1"
         "bc"),
       date(-1.25)},
      {L(5), Byte(255), Int(32767), L(-2147483647), D(1e300), M(1), B(false), T("a'b\"c"), date(2958465)},
      {L(6), Byte(1), Int(1), L(1), D(0.1), M(1000), B(true), T(""), date(1)},
  };
  for (const auto& r : rows) b.add_row(tipos, r);
  const auto izq = b.add_table({"izq", {{"k", ColumnType::Long}, {"x", ColumnType::Text, 10}}, {}});
  const auto der = b.add_table({"der", {{"k", ColumnType::Long}, {"y", ColumnType::Text, 10}}, {}});
  for (auto& r : std::vector<std::vector<jet::Value>>{
           {L(1), T("a")}, {L(2), T("b")}, {L(2), T("b2")}, {L(3), T("c")}, {N(), T("n")}})
    b.add_row(izq, r);
  for (auto& r : std::vector<std::vector<jet::Value>>{
           {L(2), T("x")}, {L(2), T("y")}, {L(3), T("z")}, {L(4), T("w")}, {N(), T("m")}})
    b.add_row(der, r);
  jet::QueryDesign solo;  // a saved query over one table, with a WHERE and an ORDER BY
  solo.name = "Pares";
  solo.sources = {{"izq", ""}};
  solo.columns = {{"izq.k", ""}, {"izq.x", "equis"}};
  solo.where = "(((izq.k)>1))";
  solo.order_by = {{"izq.x", true}};
  b.add_query(solo);
  jet::QueryDesign over;  // a query over that query
  over.name = "SobrePares";
  over.sources = {{"Pares", "p"}};
  over.columns = {{"p.equis", ""}};
  over.where = "(((p.k)=2))";
  b.add_query(over);
  jet::QueryDesign left;  // a left join with an alias
  left.name = "IzqDer";
  left.sources = {{"izq", ""}, {"der", "d"}};
  left.columns = {{"izq.x", ""}, {"d.y", ""}};
  left.joins = {{jet::JoinType::Left, "izq", "d", "izq.k = d.k"}};
  b.add_query(left);
  jet::QueryDesign distinct;
  distinct.name = "Claves";
  distinct.sources = {{"der", ""}};
  distinct.columns = {{"der.k", ""}};
  distinct.distinct = true;
  b.add_query(distinct);
  b.finish();
}

}  // namespace querytest
