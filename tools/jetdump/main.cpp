// jetdump DB [TABLE...]: prints the database as canonical JSON.
#include <iostream>
#include <sstream>

#include "jet/database.h"
#include "tools/dump/canonical_json.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: jetdump DB [TABLE...]\n";
    return 2;
  }
  try {
    auto db = jet::Database::open(argv[1]);
    std::vector<std::string> tables(argv + 2, argv + argc);
    std::ostringstream out;  // print nothing unless the whole dump succeeds
    jetdump::dump(*db, out, tables);
    std::cout << out.str();
    return 0;
  } catch (const jet::Error& e) {
    std::cerr << "jetdump: " << e.what() << "\n";
    return 1;
  }
}
