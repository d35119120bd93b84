// jetsql DB "SQL" [--param NAME:TYPE=VALUE ...]: runs a statement and prints
// its rows as {"columns":[{"name":..,"type":..}],"rows":[[..],..]}, values in
// the canonical forms of jetdump. NAME "?" gives the next positional value.
// With --hold a DELETE stops after its first row, write access held, until a
// line arrives on standard input: a test can meanwhile try another writer.
#include <cctype>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "jet/database.h"
#include "jet/query/delete_statement.h"
#include "jet/query/parser.h"
#include "jet/schema/table_def.h"
#include "tools/args/args.h"
#include "tools/dump/canonical_json.h"

namespace {

const tools::Tool kTool{
    .name = "jetsql",
    .operands = "DB \"SQL\"",
    .about =
        "Runs one statement on the database DB: a SELECT prints its columns and rows as JSON, a\n"
        "DELETE FROM ... prints how many rows went.",
    .min_operands = 2,
    .max_operands = 2,
    .options =
        {
            {"--param", "NAME:TYPE=VALUE",
             "a parameter's value; TYPE: long, double, currency, text, date (YYYY-MM-DD[THH:MM:SS]), "
             "bool; NAME ? gives the next positional '?'"},
            {"--hold", "",
             "a DELETE stops after its first row, holding the file, until a line is read from standard "
             "input (it prints \"holding\" on standard error meanwhile)"},
        },
};

// Reads every --param before anything runs: a value that does not read as
// its type stops here.
jet::Params read_params(const tools::Args& args) {
  jet::Params params;
  for (const auto& [option, given] : args.given()) {
    if (option != "--param") continue;
    const std::string_view spec = given;
    const size_t eq = spec.find('=');
    const size_t colon = spec.substr(0, eq).rfind(':');
    if (eq == std::string_view::npos || colon == std::string_view::npos || colon == 0)
      throw jet::Error(jet::ErrorCode::InvalidArgument, "",
                       "'" + std::string(spec) + "' is not NAME:TYPE=VALUE");
    const std::string_view name = spec.substr(0, colon), type = spec.substr(colon + 1, eq - colon - 1),
                           value = spec.substr(eq + 1);
    jet::Value v;
    try {
      v = jet::parse_typed_value(type, value);
    } catch (const jet::Error& e) {
      throw jet::Error(e.code(), "", "parameter " + std::string(name) + ": " + e.detail());
    }
    if (name == "?")
      params.add(std::move(v));
    else
      params.set(name, std::move(v));
  }
  return params;
}

// A DELETE that stops after its first row, write access held, until a line
// arrives on standard input.
size_t delete_holding(jet::Database& db, const std::string& select, const jet::Params& params) {
  db.set_write_release(jet::Database::WriteRelease::ByCaller);
  auto rs = db.open_recordset(select, params);
  if (!rs->updatable())
    throw jet::Error(jet::ErrorCode::NotSupported, db.file_name(), "not a deletion of one table");
  size_t deleted = 0;
  for (; !rs->eof(); rs->move_next()) {
    rs->delete_current();
    if (++deleted == 1) {
      std::cerr << "holding" << std::endl;
      std::string line;
      std::getline(std::cin, line);
    }
  }
  db.end_writes();
  return deleted;
}

// The first word of `sql` and where it starts (1 for the first character).
std::pair<std::string, size_t> first_word(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  size_t j = i;
  while (j < sql.size() && !std::isspace(static_cast<unsigned char>(sql[j])) && sql[j] != '(') ++j;
  return {std::string(sql.substr(i, j - i)), i + 1};
}

// The engine reads a record source as a SELECT or as a table or query named
// alone, and words its refusals for that. Here DELETE runs too, and a text
// of several words that names nothing was meant as a statement: both are
// said as what they are, a statement jetsql does not run.
void refuse_statement(std::string_view sql, const jet::Error& e, const std::string& file) {
  const auto [word, at] = first_word(sql);
  const std::string where = "syntax error at '" + word + "' (position " + std::to_string(at) + "): ";
  const std::string runs = "jetsql runs SELECT and DELETE statements";
  if (!word.empty() && jet::query::looks_like_statement(sql) && !jet::names_equal(word, "select") &&
      !jet::names_equal(word, "parameters") && !jet::names_equal(word, "transform"))
    throw jet::Error(jet::ErrorCode::InvalidArgument, file, where + runs);
  std::string_view trimmed = sql;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front())))
    trimmed.remove_prefix(1);
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())))
    trimmed.remove_suffix(1);
  const bool several_words = trimmed.find_first_of(" \t\r\n") != std::string_view::npos;
  if (e.code() == jet::ErrorCode::NotFound && several_words && !trimmed.starts_with("[") &&
      e.facts().table == trimmed)
    throw jet::Error(jet::ErrorCode::InvalidArgument, file,
                     where + runs + ", and no table or query is named '" + std::string(trimmed) + "'");
}

}  // namespace

int main(int argc, char** argv) {
  const tools::Parsed p = tools::parse(kTool, argc, argv, std::cout, std::cerr);
  if (p.exit) return *p.exit;
  const std::string& path = p.args.operands()[0];
  const std::string& sql = p.args.operands()[1];
  try {
    const bool hold = p.args.has("--hold");
    const jet::Params params = read_params(p.args);
    if (const auto select = jet::delete_selection(sql)) {
      auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
      const size_t n = hold ? delete_holding(*db, *select, params) : jet::execute_delete(*db, sql, params);
      std::cout << "{\"deleted\":" << n << "}\n";
      return tools::finish_output(kTool, 0, std::cout, std::cerr);
    }
    auto db = jet::Database::open(path);
    std::unique_ptr<jet::Recordset> rs;
    try {
      rs = db->open_recordset(sql, params);
    } catch (const jet::Error& e) {
      refuse_statement(sql, e, db->file_name());
      throw;
    }
    std::ostringstream out;  // print nothing unless the whole result is read
    out << "{\"columns\":[";
    const auto& fields = rs->fields();
    for (size_t i = 0; i < fields.size(); ++i)
      out << (i ? "," : "") << "{\"name\":" << jetdump::json_string(fields[i].name)
          << ",\"type\":" << jetdump::json_string(jet::type_name(fields[i].type)) << "}";
    out << "],\"rows\":[";
    bool first = true;
    for (; !rs->eof(); rs->move_next()) {
      out << (first ? "\n[" : ",\n[");
      first = false;
      for (size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << jetdump::value_json(rs->field(i));
      out << "]";
    }
    out << (first ? "" : "\n") << "]}\n";
    std::cout << out.str();
    return tools::finish_output(kTool, 0, std::cout, std::cerr);
  } catch (const jet::Error& e) {
    std::cerr << "jetsql: " << (e.file().empty() ? e.detail() : e.what()) << "\n";
    return 1;
  }
}
