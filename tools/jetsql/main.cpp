// jetsql DB "SQL" [--param NAME:TYPE=VALUE ...]: runs a statement and prints
// its rows as {"columns":[{"name":..,"type":..}],"rows":[[..],..]}, values in
// the canonical forms of jetdump. NAME "?" gives the next positional value.
// With --hold a DELETE stops after its first row, write access held, until a
// line arrives on standard input: a test can meanwhile try another writer.
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "jet/database.h"
#include "jet/query/delete_statement.h"
#include "tools/dump/canonical_json.h"

namespace {

int usage() {
  std::cerr << "usage: jetsql DB \"SQL\" [--param NAME:TYPE=VALUE ...] [--hold]\n"
               "  SQL: a SELECT (prints columns and rows) or DELETE FROM ... (prints how many rows went)\n"
               "  TYPE: long, double, currency, text, date (YYYY-MM-DD[THH:MM:SS]), bool\n"
               "  NAME ? passes a positional value for the next '?'\n"
               "  --hold: a DELETE stops after its first row, holding the file, until a line is read\n"
               "    from standard input (it prints \"holding\" on standard error meanwhile)\n";
  return 2;
}

// Reads every --param before anything runs: a value that does not read as
// its type stops here.
jet::Params read_params(int argc, char** argv, bool& hold) {
  jet::Params params;
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view spec;
    if (arg == "--hold") {
      hold = true;
      continue;
    }
    if (arg == "--param" && i + 1 < argc)
      spec = argv[++i];
    else if (arg.substr(0, 8) == "--param=")
      spec = arg.substr(8);
    else
      throw jet::Error(jet::ErrorCode::InvalidArgument, "", "unexpected argument '" + std::string(arg) + "'");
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
  if (!rs->updatable()) throw jet::Error(jet::ErrorCode::NotSupported, db.file_name(), "not a deletion of one table");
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  try {
    bool hold = false;
    const jet::Params params = read_params(argc, argv, hold);
    if (const auto select = jet::delete_selection(argv[2])) {
      auto db = jet::Database::open(argv[1], jet::OpenMode::SharedUpdate);
      const size_t n = hold ? delete_holding(*db, *select, params) : jet::execute_delete(*db, argv[2], params);
      std::cout << "{\"deleted\":" << n << "}\n";
      return 0;
    }
    auto db = jet::Database::open(argv[1]);
    auto rs = db->open_recordset(argv[2], params);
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
    return 0;
  } catch (const jet::Error& e) {
    std::cerr << "jetsql: " << (e.file().empty() ? e.detail() : e.what()) << "\n";
    return 1;
  }
}
