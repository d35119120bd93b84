#include "client_db.h"

#include <map>

#include "jet/builder/builder.h"
#include "tools/mkclientes/clientes_schema.h"

namespace apptest {
namespace {

// A missing number becomes a typed null, which is how a job without a client reaches the file.
jet::Value make_long(std::optional<int> v) {
  if (!v) return jet::Value::make_null(jet::ColumnType::Long);
  return jet::Value{jet::ColumnType::Long, false, *v, 0, {}};
}
jet::Value make_text(const std::string& s) {
  return jet::Value{jet::ColumnType::Text, false, 0, 0, s};
}

jet::ColumnDesign text_column(std::string name, uint16_t length) {
  jet::ColumnDesign c;
  c.name = std::move(name);
  c.type = jet::ColumnType::Text;
  c.length = length;
  return c;
}
// The type stays at ColumnDesign's default, which has to agree with the Long values the rows put
// here.
jet::ColumnDesign long_column(std::string name) {
  jet::ColumnDesign c;
  c.name = std::move(name);
  return c;
}

}  // namespace

void make_client_db(const std::filesystem::path& path, const ClientDbShape& shape) {
  jet::BuildOptions options;
  options.version = shape.jet3 ? jet::Version::Jet3 : jet::Version::Jet4;
  options.creation_date = 45000;
  jet::Builder b(path, options);

  // One client per client code, with the status of its first job row.
  std::map<int, std::string> clients;
  bool null_client = false;
  for (const ClientJob& r : shape.rows) {
    if (r.clicod)
      clients.emplace(*r.clicod, r.clies);
    else
      null_client = true;
  }
  const auto clientes = b.add_table({"clientes", {long_column("CLICOD"), text_column("clies", 1)}, {}});
  for (const auto& [code, status] : clients) {
    const jet::Value row[] = {make_long(code), make_text(status)};
    b.add_row(clientes, row);
  }
  if (shape.with_trabajos) {
    const auto trabajos = b.add_table(
        {"trabajos", {long_column("codcli"), text_column("codtra", 10), long_column("planing")}, {}});
    for (const ClientJob& r : shape.rows) {
      const jet::Value row[] = {make_long(r.clicod), make_text(r.codtra), make_long(r.planing)};
      b.add_row(trabajos, row);
    }
  }
  switch (shape.trabacli3) {
    case TrabaCLI3Kind::Query: {
      // Of the two tables above only clientes has clies, so jobs of one client share its status
      // here; the table forms with clies store each row's own.
      b.add_query(mkclientes::trabacli3_query());
      (void)null_client;  // an inner join leaves rows without a client out
      break;
    }
    case TrabaCLI3Kind::TableWithoutClies: {
      const auto t = b.add_table(
          {"TrabaCLI3", {long_column("CLICOD"), text_column("codtra", 10), long_column("planing")}, {}});
      for (const ClientJob& r : shape.rows) {
        const jet::Value row[] = {make_long(r.clicod), make_text(r.codtra), make_long(r.planing)};
        b.add_row(t, row);
      }
      break;
    }
    case TrabaCLI3Kind::TableWithTextCLICOD: {
      const auto t = b.add_table({"TrabaCLI3",
                                  {text_column("CLICOD", 10), text_column("clies", 1),
                                   text_column("codtra", 10), long_column("planing")},
                                  {}});
      for (const ClientJob& r : shape.rows) {
        // clicod_text wins when set; otherwise the number 7 becomes the text "7", and a null
        // clicod becomes an empty text, not a null.
        const std::string code =
            !r.clicod_text.empty() ? r.clicod_text : (r.clicod ? std::to_string(*r.clicod) : std::string());
        const jet::Value row[] = {make_text(code), make_text(r.clies), make_text(r.codtra),
                                  make_long(r.planing)};
        b.add_row(t, row);
      }
      break;
    }
    case TrabaCLI3Kind::Table:
    case TrabaCLI3Kind::TableWithoutCLICOD: {
      // Both forms store the same values; only the first column's name differs.
      const bool without = shape.trabacli3 == TrabaCLI3Kind::TableWithoutCLICOD;
      const auto t = b.add_table({"TrabaCLI3",
                                  {long_column(without ? "CODIGO" : "CLICOD"), text_column("clies", 1),
                                   text_column("codtra", 10), long_column("planing")},
                                  {}});
      for (const ClientJob& r : shape.rows) {
        const jet::Value row[] = {make_long(r.clicod), make_text(r.clies), make_text(r.codtra),
                                  make_long(r.planing)};
        b.add_row(t, row);
      }
      break;
    }
    case TrabaCLI3Kind::Missing:
      break;
  }
  b.finish();
}

}  // namespace apptest
