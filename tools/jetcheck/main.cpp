// jetcheck DB: checks the structure of a database without changing it and
// prints one line per problem; exits 1 when there is one.
#include <iostream>

#include "tools/check/checker.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: jetcheck DB\n";
    return 2;
  }
  const jetcheck::Report r = jetcheck::check_file(argv[1]);
  for (const std::string& w : r.warnings) std::cout << "warning: " << w << "\n";
  for (const std::string& p : r.problems) std::cout << "problem: " << p << "\n";
  std::cout << "jetcheck: " << argv[1] << ": "
            << (r.ok() ? std::string("no problems") : std::to_string(r.problems.size()) + " problems") << " ("
            << r.tables << " tables, " << r.rows << " rows, " << r.indexes << " indexes, " << r.index_entries
            << " index entries, " << r.pages << " pages)\n";
  return r.ok() ? 0 : 1;
}
