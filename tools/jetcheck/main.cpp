// jetcheck DB: checks the structure of a database without changing it and
// prints one line per problem (the first few of each structure), a note per
// key that we encode differently but that stands where it belongs, and a
// summary line.
// jetcheck --repair DB: puts right what a deletion cut off by a crash or a
// power cut leaves (row counts, indexes, long values no row points at) and
// refuses anything else, changing nothing.
// The exit status tells the outcome apart (see kTool's about text); what
// went wrong with the tool itself goes to standard error.
#include <iostream>
#include <map>

#include "jet/check/checker.h"
#include "jet/check/repair.h"
#include "jet/error.h"
#include "jet/storage/file.h"
#include "jet/storage/pager.h"
#include "tools/args/args.h"

namespace {

// Exit statuses: what the file is, told apart from what kept the tool from
// saying.
constexpr int kExitClean = 0;
constexpr int kExitProblems = 1;  // problems found, or a repair refused
constexpr int kExitUnreadable = 3;
constexpr int kExitOutputFailed = 4;

const tools::Tool kTool{
    .name = "jetcheck",
    .operands = "DB",
    .about =
        "Checks the structure of the database DB without changing it: one line per problem, then a\n"
        "summary. With --repair, puts right what a deletion cut off by a crash or a power cut leaves\n"
        "and refuses anything else, changing nothing.\n"
        "\n"
        "Exit status: 0 no problems (repaired, or nothing to repair), 1 problems found (the repair\n"
        "refused), 2 usage error, 3 DB cannot be opened or read as a database, 4 the output cannot\n"
        "be written.",
    .min_operands = 1,
    .max_operands = 1,
    .options = {{"--repair", "", "repair DB instead of checking it"}},
    .output_failed = kExitOutputFailed,
};

// A damaged file can have a fault on every row; a few lines per structure
// say enough.
constexpr size_t kMaxLinesPerItem = 10;

int check(const char* path) {
  const jet::check::Report r = jet::check::check_file(path);
  for (const jet::check::Problem& p : r.problems)
    if (p.kind == jet::check::ProblemKind::FileUnreadable) {
      std::cerr << "jetcheck: " << p.message << "\n";
      return kExitUnreadable;
    }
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
  std::cout << path << ": "
            << (r.ok() ? std::string("no problems") : std::to_string(r.problems.size()) + " problems") << " ("
            << r.tables << " tables, " << r.rows << " rows, " << r.indexes << " indexes, " << r.index_entries
            << " index entries, " << r.pages << " pages)\n";
  return r.ok() ? kExitClean : kExitProblems;
}

int repair(const char* path) {
  // A file that is no database at all is said as such, not as a refusal:
  // its header is read first, without write access.
  try {
    jet::Pager header(jet::open_file(path, jet::OpenMode::ReadOnly));
  } catch (const jet::Error& e) {
    std::cerr << "jetcheck: the file cannot be opened: " << e.what() << "\n";
    return kExitUnreadable;
  }
  jet::check::RepairResult r;
  try {
    r = jet::check::repair_file(path);
  } catch (const jet::Error& e) {
    std::cerr << "jetcheck: " << path << ": the repair stopped: " << e.what() << "\n";
    return kExitProblems;
  }
  for (const std::string& d : r.done) std::cout << "repaired: " << d << "\n";
  switch (r.status) {
    case jet::check::RepairStatus::Clean:
      std::cout << path << ": nothing to repair\n";
      return kExitClean;
    case jet::check::RepairStatus::Repaired:
      std::cout << path << ": repaired\n";
      return kExitClean;
    case jet::check::RepairStatus::Refused:
      break;
  }
  std::cout << path << ": not repaired, the file is unchanged: " << r.message << "\n";
  return kExitProblems;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::Parsed p = tools::parse(kTool, argc, argv, std::cout, std::cerr);
  if (p.exit) return *p.exit;
  const char* path = p.args.operands()[0].c_str();
  const int status = p.args.has("--repair") ? repair(path) : check(path);
  return tools::finish_output(kTool, status, std::cout, std::cerr);
}
