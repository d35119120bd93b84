// mkclientes OUT [--format jet3|jet4] [--clients N] [--jobs M] [--seed S]
//                [--edge-cases] [--query-as-table] [--designer-query] [--no-job-indexes]
//                [--pending-percent P]
//                [--encoded [0xKEY]]
// Builds a client database of the office program's shape and prints what it
// holds (counts of clients, jobs and TrabaCLI3 rows, and of the rows the
// purge walks and deletes) as one line of JSON. --edge-cases adds the 14
// edge clients and 21 edge jobs of the fixtures README to the N and M
// random ones. --encoded writes the file encoded as Access's "Encrypt
// Database" does, under KEY (hexadecimal, not 0) or a key made from the seed.
#include <cstdlib>
#include <iostream>
#include <string>

#include "jet/error.h"
#include "tools/mkclientes/clientes_db.h"

namespace {

int usage() {
  std::cerr
      << "usage: mkclientes OUT [--format jet3|jet4] [--clients N] [--jobs M] [--seed S] [--edge-cases] "
         "[--query-as-table] [--designer-query] [--no-job-indexes] [--pending-percent P] [--encoded "
         "[0xKEY]]\n";
  return 2;
}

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

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  mkclientes::Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    long long n = 0;
    if (a == "--format" && has_value) {
      const std::string f = argv[++i];
      if (f == "jet3") {
        o.version = jet::Version::Jet3;
      } else if (f == "jet4") {
        o.version = jet::Version::Jet4;
      } else {
        return usage();
      }
    } else if (a == "--clients" && has_value && number(argv[++i], 1, 10000000, n)) {
      o.clients = static_cast<int>(n);
    } else if (a == "--jobs" && has_value && number(argv[++i], 0, 100000000, n)) {
      o.jobs = static_cast<int>(n);
    } else if (a == "--seed" && has_value && number(argv[++i], 0, 0x7FFFFFFFFFFFFFFFLL, n)) {
      o.seed = static_cast<uint64_t>(n);
    } else if (a == "--edge-cases") {
      o.edge_cases = true;
    } else if (a == "--designer-query") {
      o.designer_query = true;
    } else if (a == "--query-as-table") {
      o.query_as_table = true;
    } else if (a == "--no-job-indexes") {
      o.job_indexes = false;
    } else if (a == "--pending-percent" && has_value && number(argv[++i], 0, 98, n)) {
      o.pending_percent = static_cast<int>(n);
    } else if (a == "--encoded") {
      o.encoded = true;
      if (has_value && std::string(argv[i + 1]).rfind("0x", 0) == 0) {
        if (!hex_key(argv[++i], o.encoding_key)) return usage();
      }
    } else if (!a.empty() && a[0] != '-' && out.empty()) {
      out = a;
    } else {
      return usage();
    }
  }
  if (out.empty()) return usage();
  try {
    const mkclientes::Summary s = mkclientes::build_clientes(out, o);
    std::cout << mkclientes::summary_json(out, o, s) << "\n";
    return 0;
  } catch (const jet::Error& e) {
    std::cerr << "mkclientes: " << e.what() << "\n";
    return 1;
  }
}
