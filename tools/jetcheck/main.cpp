// jetcheck DB: checks the structure of a database without changing it and
// prints one line per problem (the first few of each structure) and a note
// per key that we encode differently but that stands where it belongs;
// exits 1 when there is a problem.
// jetcheck --repair DB: puts right what a deletion cut off by a crash or a
// power cut leaves (row counts, indexes, long values no row points at) and
// refuses anything else, changing nothing; exits 0 when the file is sound
// afterwards, 1 when the repair was refused.
#include <iostream>
#include <map>

#include "jet/check/checker.h"
#include "jet/check/repair.h"
#include "jet/error.h"
#include "tools/args/args.h"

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

// A damaged file can have a fault on every row; a few lines per structure
// say enough.
constexpr size_t kMaxLinesPerItem = 10;

int check(const char* path) {
  const jet::check::Report r = jet::check::check_file(path);
  for (const std::string& w : r.warnings) std::cout << "warning: " << w << "\n";
  for (const jet::check::Note& n : r.notes) std::cout << "note: " << n.message << "\n";
  std::map<std::pair<std::string, int>, size_t> lines;
  for (const jet::check::Problem& p : r.problems)
    if (++lines[{p.where.table, p.where.index}] <= kMaxLinesPerItem)
      std::cout << "problem: " << p.message << "\n";
  for (const auto& [item, n] : lines)
    if (n > kMaxLinesPerItem)
      std::cout << "problem: " << n - kMaxLinesPerItem << " more problems in "
                << (item.first.empty() ? std::string("the database") : "table '" + item.first + "'")
                << (item.second >= 0 ? ", index " + std::to_string(item.second) : std::string()) << "\n";
  std::cout << "jetcheck: " << path << ": "
            << (r.ok() ? std::string("no problems") : std::to_string(r.problems.size()) + " problems") << " ("
            << r.tables << " tables, " << r.rows << " rows, " << r.indexes << " indexes, " << r.index_entries
            << " index entries, " << r.pages << " pages)\n";
  return r.ok() ? 0 : 1;
}

int repair(const char* path) {
  jet::check::RepairResult r;
  try {
    r = jet::check::repair_file(path);
  } catch (const jet::Error& e) {
    std::cout << "jetcheck: " << path << ": the repair stopped: " << e.what() << "\n";
    return 1;
  }
  for (const std::string& d : r.done) std::cout << "repaired: " << d << "\n";
  switch (r.status) {
    case jet::check::RepairStatus::Clean:
      std::cout << "jetcheck: " << path << ": nothing to repair\n";
      return 0;
    case jet::check::RepairStatus::Repaired:
      std::cout << "jetcheck: " << path << ": repaired\n";
      return 0;
    case jet::check::RepairStatus::Refused:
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
