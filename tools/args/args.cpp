#include "tools/args/args.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "resources/version.h"

namespace tools {

bool Args::has(std::string_view name) const {
  for (const auto& [n, v] : given_)
    if (n == name) return true;
  return false;
}

std::optional<std::string> Args::value(std::string_view name) const {
  std::optional<std::string> last;
  for (const auto& [n, v] : given_)
    if (n == name) last = v;
  return last;
}

namespace {

std::string usage_line(const Tool& tool) {
  std::string line = "usage: " + std::string(tool.name);
  if (!tool.options.empty()) line += " [OPTION...]";
  if (!tool.operands.empty()) line += " " + std::string(tool.operands);
  return line;
}

int usage_error(const Tool& tool, const std::string& message, std::ostream& err) {
  err << tool.name << ": " << message << "\n"
      << usage_line(tool) << "\n"
      << "Try '" << tool.name << " --help'.\n";
  return kExitUsage;
}

const Option* find(const Tool& tool, std::string_view name) {
  for (const Option& o : tool.options)
    if (o.name == name) return &o;
  return nullptr;
}

}  // namespace

std::string usage_text(const Tool& tool) {
  std::string text = usage_line(tool) + "\n" + std::string(tool.about) + "\n\nOptions:\n";
  std::vector<std::pair<std::string, std::string_view>> rows;
  for (const Option& o : tool.options) {
    std::string left(o.name);
    if (!o.value.empty())
      left += o.optional_prefix.empty() ? " " + std::string(o.value) : " [" + std::string(o.value) + "]";
    rows.emplace_back(std::move(left), o.help);
  }
  rows.emplace_back("-h, --help", "print this help and exit");
  rows.emplace_back("--version", "print the version and exit");
  size_t width = 0;
  for (const auto& [left, help] : rows) width = std::max(width, left.size());
  for (const auto& [left, help] : rows)
    text += "  " + left + std::string(width - left.size() + 2, ' ') + std::string(help) + "\n";
  return text;
}

struct Parser {
  static Parsed run(const Tool& tool, int argc, const char* const* argv, std::ostream& out,
                    std::ostream& err) {
    Parsed p;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      // "-" alone is an operand (standard input or output, where a tool takes it).
      if (options_end || arg.size() < 2 || arg[0] != '-') {
        p.args.operands_.emplace_back(arg);
        continue;
      }
      if (arg == "--") {
        options_end = true;
        continue;
      }
      const size_t eq = arg.find('=');
      const std::string_view name = arg.substr(0, eq);
      if (eq != std::string_view::npos && (name == "--help" || name == "--version")) {
        p.exit = usage_error(tool, "option '" + std::string(name) + "' takes no value", err);
        return p;
      }
      if (arg == "--help" || arg == "-h") {
        out << usage_text(tool);
        p.exit = finish_output(tool, 0, out, err);
        return p;
      }
      if (arg == "--version") {
        out << tool.name << " (" << MARLOVENT_NAME << ") " << MARLOVENT_VERSION_TEXT << "\n";
        p.exit = finish_output(tool, 0, out, err);
        return p;
      }
      const Option* o = find(tool, name);
      if (!o) {
        p.exit = usage_error(tool, "unknown option '" + std::string(name) + "'", err);
        return p;
      }
      std::string value;
      if (o->value.empty()) {
        if (eq != std::string_view::npos) {
          p.exit = usage_error(tool, "option '" + std::string(name) + "' takes no value", err);
          return p;
        }
      } else if (eq != std::string_view::npos) {
        value = arg.substr(eq + 1);
      } else if (!o->optional_prefix.empty()) {
        if (i + 1 < argc && std::string_view(argv[i + 1]).starts_with(o->optional_prefix)) value = argv[++i];
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        p.exit = usage_error(
            tool, "option '" + std::string(name) + "' needs a value (" + std::string(o->value) + ")", err);
        return p;
      }
      p.args.given_.emplace_back(std::string(name), std::move(value));
    }
    const size_t n = p.args.operands_.size();
    if (n < tool.min_operands) {
      p.exit = usage_error(tool, "missing operand (" + std::string(tool.operands) + ")", err);
    } else if (tool.max_operands != kAny && n > tool.max_operands) {
      p.exit = usage_error(tool, "unexpected argument '" + p.args.operands_[tool.max_operands] + "'", err);
    }
    return p;
  }
};

Parsed parse(const Tool& tool, int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  return Parser::run(tool, argc, argv, out, err);
}

int bad_value(const Tool& tool, std::string_view option, std::string_view value, std::ostream& err) {
  return usage_error(tool, "invalid value '" + std::string(value) + "' for " + std::string(option), err);
}

int finish_output(const Tool& tool, int status, std::ostream& out, std::ostream& err) {
  // A write that failed earlier left its errno; otherwise the flush sets it.
  if (out.good()) errno = 0;
  if (out.flush()) return status;
  const int e = errno;
  if (e == EPIPE) return status;
  err << tool.name << ": cannot write the output";
  if (e != 0) err << ": " << std::strerror(e);
  err << "\n";
  return tool.output_failed;
}

}  // namespace tools
