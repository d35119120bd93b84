// jetdump DB [TABLE...]: prints the database as canonical JSON.
#include <iostream>
#include <sstream>

#include "jet/database.h"
#include "tools/args/args.h"
#include "tools/dump/canonical_json.h"

namespace {

const tools::Tool kTool{
    .name = "jetdump",
    .operands = "DB [TABLE...]",
    .about = "Prints the database DB (or only the tables named) as canonical JSON on standard output.",
    .min_operands = 1,
    .max_operands = tools::kAny,
    .options = {},
};

}  // namespace

int main(int argc, char** argv) {
  const tools::Parsed p = tools::parse(kTool, argc, argv, std::cout, std::cerr);
  if (p.exit) return *p.exit;
  const std::vector<std::string>& operands = p.args.operands();
  try {
    auto db = jet::Database::open(operands[0]);
    std::vector<std::string> tables(operands.begin() + 1, operands.end());
    std::ostringstream out;  // print nothing unless the whole dump succeeds
    jetdump::dump(*db, out, tables);
    std::cout << out.str();
    return tools::finish_output(kTool, 0, std::cout, std::cerr);
  } catch (const jet::Error& e) {
    std::cerr << "jetdump: " << e.what() << "\n";
    return 1;
  }
}
