// mkclientes OUT [--format jet3|jet4] [--clients N] [--jobs M] [--seed S]
//                [--edge-cases] [--query-as-table] [--designer-query] [--no-job-indexes]
//                [--pending-percent P] [--encoded [0xKEY]] [--sort-order LCID] [--force]
// Builds a client database of the office program's shape and prints what it
// holds (counts of clients, jobs and TrabaCLI3 rows, and of the rows the
// purge walks and deletes) as one line of JSON. --edge-cases adds the 14
// edge clients and 21 edge jobs of the fixtures README to the N and M
// random ones. --encoded writes the file encoded as Access's "Encrypt
// Database" does, under KEY (hexadecimal, not 0) or a key made from the seed.
// --sort-order marks the file's sort order; an order whose text keys the
// engine does not know gets General keys standing in for its own.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "jet/error.h"
#include "tools/args/args.h"
#include "tools/mkclientes/clientes_db.h"

namespace {

const tools::Tool kTool{
    .name = "mkclientes",
    .operands = "OUT",
    .about =
        "Builds a client database of the office program's shape in the file OUT and prints what it\n"
        "holds as one line of JSON. An existing OUT is replaced only with --force; a folder never is.",
    .min_operands = 1,
    .max_operands = 1,
    .options =
        {
            {"--format", "jet3|jet4", "the file's version (jet4 unless given)"},
            {"--clients", "N", "random clients, 1 to 10000000"},
            {"--jobs", "M", "random jobs, 0 to 100000000"},
            {"--seed", "S", "the seed of the random data"},
            {"--edge-cases", "", "add the 14 edge clients and 21 edge jobs of the fixtures README"},
            {"--query-as-table", "", "TrabaCLI3 as a table instead of a saved query"},
            {"--designer-query", "",
             "TrabaCLI3 as Access's query designer writes it (DISTINCTROW, aliases, ...)"},
            {"--no-job-indexes", "", "no indexes on trabajos"},
            {"--pending-percent", "P", "the share of pending jobs, 0 to 98"},
            {"--encoded", "0xKEY",
             "encode the file as Access's \"Encrypt Database\" does, under KEY or a key made from the seed",
             "0x"},
            {"--sort-order", "LCID",
             "the sort order: 1033 General (unless given), 3082, 1034, or another (General keys stand in)"},
            {"--force", "", "replace OUT when it is an existing file"},
        },
};

bool number(const char* s, long long lo, long long hi, long long& out) {
  char* end = nullptr;
  out = std::strtoll(s, &end, 10);
  return end && *end == '\0' && end != s && out >= lo && out <= hi;
}

// A key written as 0x and one to eight hexadecimal digits, not 0.
bool hex_key(const std::string& s, uint32_t& out) {
  if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str() + 2, &end, 16);
  if (!end || *end != '\0' || v == 0) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Options in the order given; a value that does not read stops here.
std::optional<int> read_options(const tools::Args& args, mkclientes::Options& o) {
  for (const auto& [a, v] : args.given()) {
    long long n = 0;
    const char* value = v.c_str();
    if (a == "--format") {
      if (v == "jet3") {
        o.version = jet::Version::Jet3;
      } else if (v == "jet4") {
        o.version = jet::Version::Jet4;
      } else {
        return tools::bad_value(kTool, a, v, std::cerr);
      }
    } else if (a == "--clients") {
      if (!number(value, 1, 10000000, n)) return tools::bad_value(kTool, a, v, std::cerr);
      o.clients = static_cast<int>(n);
    } else if (a == "--jobs") {
      if (!number(value, 0, 100000000, n)) return tools::bad_value(kTool, a, v, std::cerr);
      o.jobs = static_cast<int>(n);
    } else if (a == "--seed") {
      if (!number(value, 0, 0x7FFFFFFFFFFFFFFFLL, n)) return tools::bad_value(kTool, a, v, std::cerr);
      o.seed = static_cast<uint64_t>(n);
    } else if (a == "--edge-cases") {
      o.edge_cases = true;
    } else if (a == "--designer-query") {
      o.designer_query = true;
    } else if (a == "--query-as-table") {
      o.query_as_table = true;
    } else if (a == "--no-job-indexes") {
      o.job_indexes = false;
    } else if (a == "--pending-percent") {
      if (!number(value, 0, 98, n)) return tools::bad_value(kTool, a, v, std::cerr);
      o.pending_percent = static_cast<int>(n);
    } else if (a == "--sort-order") {
      if (!number(value, 1, 0xFFFF, n)) return tools::bad_value(kTool, a, v, std::cerr);
      o.sort_order = static_cast<uint16_t>(n);
    } else if (a == "--encoded") {
      o.encoded = true;
      if (!v.empty() && !hex_key(v, o.encoding_key)) return tools::bad_value(kTool, a, v, std::cerr);
    }
  }
  return std::nullopt;
}

// An existing OUT is replaced only when asked, and only when it is a file:
// the builder puts its finished file in OUT's place, which must never cost
// a folder (an empty one would go without a word).
std::optional<int> check_target(const std::string& out, bool force) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(out, ec);
  if (!std::filesystem::exists(st)) return std::nullopt;
  if (std::filesystem::is_directory(st)) {
    std::cerr << "mkclientes: " << out << " is a folder; give the name of a file to make\n";
    return 1;
  }
  if (!std::filesystem::is_regular_file(st)) {
    std::cerr << "mkclientes: " << out << " exists and is not a regular file; it is left alone\n";
    return 1;
  }
  if (!force) {
    std::cerr << "mkclientes: " << out << " already exists; give --force to replace it\n";
    return 1;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::Parsed p = tools::parse(kTool, argc, argv, std::cout, std::cerr);
  if (p.exit) return *p.exit;
  const std::string& out = p.args.operands()[0];
  mkclientes::Options o;
  if (const auto status = read_options(p.args, o)) return *status;
  if (const auto status = check_target(out, p.args.has("--force"))) return *status;
  try {
    const mkclientes::Summary s = mkclientes::build_clientes(out, o);
    std::cout << mkclientes::summary_json(out, o, s) << "\n";
    return tools::finish_output(kTool.name, 0, std::cout, std::cerr);
  } catch (const jet::Error& e) {
    std::cerr << "mkclientes: " << e.what() << "\n";
    return 1;
  }
}
