// The command line of the developer tools, one parser for all of them: each
// tool describes its options and operands in a table, and gets --help, -h,
// --version, "--" and the usage errors alike. Also the end of a tool's
// output: a write that failed is said, not hidden behind exit status 0.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

// Exit statuses shared by the tools.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitOutputFailed = 1;

struct Option {
  std::string_view name;   // "--format"
  std::string_view value;  // what its value is called ("jet3|jet4"); empty for a flag
  std::string_view help;   // one line
  // For an option whose value may be left out: a next argument that begins
  // with this is its value ("--encoded 0x1234"); --name=VALUE always gives one.
  std::string_view optional_prefix = {};
};

struct Tool {
  std::string_view name;      // "jetdump"
  std::string_view operands;  // "DB [TABLE...]"
  std::string_view about;     // what the tool does, a line or more
  size_t min_operands = 0;
  size_t max_operands = 0;  // kAny for no limit
  std::vector<Option> options;
  // The exit status when the output cannot be written (help and version
  // included): kExitOutputFailed unless the tool gives 1 another meaning.
  int output_failed = kExitOutputFailed;
};

inline constexpr size_t kAny = static_cast<size_t>(-1);

class Args {
 public:
  const std::vector<std::string>& operands() const { return operands_; }
  // The options as given, in order (a repeated option appears each time).
  const std::vector<std::pair<std::string, std::string>>& given() const { return given_; }
  bool has(std::string_view name) const;
  // The value of the last `name` given, if any.
  std::optional<std::string> value(std::string_view name) const;

 private:
  friend struct Parser;
  std::vector<std::string> operands_;
  std::vector<std::pair<std::string, std::string>> given_;
};

struct Parsed {
  std::optional<int> exit;  // set: the tool ends now with this status (help, version, usage error)
  Args args;
};

// Reads argv against the tool's table. --help and -h print the usage on `out`
// (status 0), --version prints the version (status 0), each ending as
// finish_output does; an unknown option, a value given to a flag (--help=x
// too), a missing value or the wrong number of operands is named on `err`
// (status 2).
Parsed parse(const Tool& tool, int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// A value the tool itself refused ("--clients abc"): says so on `err` with
// the usage line; returns kExitUsage.
int bad_value(const Tool& tool, std::string_view option, std::string_view value, std::ostream& err);

// The usage text that --help prints.
std::string usage_text(const Tool& tool);

// Flushes `out` and returns `status`, or, when the output could not be
// written, says why on `err` and returns the tool's output_failed. A reader
// that closed the pipe early is no failure of ours: that ends quietly.
int finish_output(const Tool& tool, int status, std::ostream& out, std::ostream& err);

}  // namespace tools
