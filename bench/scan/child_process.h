// Runs a program as a child process with its standard output thrown away, and
// reports its wall time and peak resident memory (the kernel's ru_maxrss).
#pragma once

#include <string>
#include <vector>

namespace bench {

struct ChildRun {
  bool ok = false;          // exited normally with status 0
  std::string outcome;      // "exit 0", "exit 3", "signal 11", or why it could not start
  double seconds = 0;       // from spawn to reap
  long max_rss_kib = 0;     // peak resident set of the child
  std::string diagnostics;  // what it wrote on standard error
};

// argv[0] is looked up on PATH when it has no slash. Standard input and
// output are /dev/null, so every reader writes into the same kind of sink.
ChildRun run_child(const std::vector<std::string>& argv);

// The full path of an executable found on PATH, or "" when there is none.
std::string find_on_path(const std::string& name);

}  // namespace bench
