// jetcheck DB: checks the structure of a database without changing it and
// prints one line per problem; exits 1 when there is one.
// jetcheck --repair DB: puts right what a deletion cut off by a crash or a
// power cut leaves (row counts, indexes, long values no row points at) and
// refuses anything else, changing nothing; exits 0 when the file is sound
// afterwards, 1 when the repair was refused.
#include <iostream>

#include "jet/error.h"
#include "tools/args/args.h"
#include "tools/check/checker.h"
#include "tools/check/repair.h"

namespace {

const tools::Tool kTool{
    .name = "jetcheck",
    .operands = "DB",
    .about =
        "Checks the structure of the database DB without changing it and prints one line per problem\n"
        "(exit 1 when there is one). With --repair, puts right what a deletion cut off by a crash or a\n"
        "power cut leaves and refuses anything else, changing nothing (exit 1 when refused).",
    .min_operands = 1,
    .max_operands = 1,
    .options = {{"--repair", "", "repair DB instead of checking it"}},
};

int check(const char* path) {
  const jetcheck::Report r = jetcheck::check_file(path);
  for (const std::string& w : r.warnings) std::cout << "warning: " << w << "\n";
  for (const std::string& p : r.problems) std::cout << "problem: " << p << "\n";
  std::cout << "jetcheck: " << path << ": "
            << (r.ok() ? std::string("no problems") : std::to_string(r.problems.size()) + " problems") << " ("
            << r.tables << " tables, " << r.rows << " rows, " << r.indexes << " indexes, " << r.index_entries
            << " index entries, " << r.pages << " pages)\n";
  return r.ok() ? 0 : 1;
}

int repair(const char* path) {
  jetcheck::RepairResult r;
  try {
    r = jetcheck::repair_file(path);
  } catch (const jet::Error& e) {
    std::cout << "jetcheck: " << path << ": the repair stopped: " << e.what() << "\n";
    return 1;
  }
  for (const std::string& d : r.done) std::cout << "repaired: " << d << "\n";
  switch (r.status) {
    case jetcheck::RepairStatus::Clean:
      std::cout << "jetcheck: " << path << ": nothing to repair\n";
      return 0;
    case jetcheck::RepairStatus::Repaired:
      std::cout << "jetcheck: " << path << ": repaired\n";
      return 0;
    case jetcheck::RepairStatus::Refused:
      break;
  }
  std::cout << "jetcheck: " << path << ": not repaired, the file is unchanged: " << r.message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::Parsed p = tools::parse(kTool, argc, argv, std::cout, std::cerr);
  if (p.exit) return *p.exit;
  const char* path = p.args.operands()[0].c_str();
  const int status = p.args.has("--repair") ? repair(path) : check(path);
  return tools::finish_output(kTool.name, status, std::cout, std::cerr);
}
