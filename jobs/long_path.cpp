/*
 * Decides from a path's form whether to prefix and tidy it. The checks run from the most specific
 * prefix to the plain forms, and a path that fits none comes back unchanged.
 */
#include "jobs/long_path.h"

#include <vector>

namespace jobs {
namespace {

constexpr std::string_view kPrefix = "\\\\?\\";
constexpr std::string_view kUncPrefix = "\\\\?\\UNC\\";

bool is_drive_absolute(std::string_view p) {
  return p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/') &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// The third character tells a server name from the `\\?\` and `\\.\` forms, which must not get a
// second prefix.
bool is_unc(std::string_view p) {
  return p.size() > 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/') && p[2] != '?' &&
         p[2] != '.';
}

// `root` is kept as it is; the segments after it are tidied.
std::string tidy(std::string_view root, std::string_view rest) {
  std::vector<std::string_view> segments;
  size_t i = 0;
  // `<=` lets an empty rest or a trailing separator yield one last empty segment, which is
  // dropped. `a/./b/../c` comes out as `a\c`.
  while (i <= rest.size()) {
    size_t j = rest.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = rest.size();
    std::string_view seg = rest.substr(i, j - i);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    i = j + 1;
  }
  std::string out(root);
  for (size_t k = 0; k < segments.size(); ++k) {
    if (k > 0) out += '\\';
    out += segments[k];
  }
  return out;
}

}  // namespace

std::string extended_length_path(std::string_view path, size_t limit) {
  // Tested first because such a path also starts with kPrefix.
  if (path.starts_with(kUncPrefix)) return tidy(kUncPrefix, path.substr(kUncPrefix.size()));
  if (path.starts_with(kPrefix)) {
    std::string_view rest = path.substr(kPrefix.size());
    if (is_drive_absolute(rest))
      return tidy(std::string(kPrefix) + std::string(rest.substr(0, 2)) + "\\", rest.substr(3));
    return std::string(path);
  }
  // UTF-8 bytes are never fewer than UTF-16 units, so the limit is reached no later than by the
  // system's own count.
  if (path.size() < limit) return std::string(path);
  if (is_drive_absolute(path))
    return tidy(std::string(kPrefix) + std::string(path.substr(0, 2)) + "\\", path.substr(3));
  if (is_unc(path)) return tidy(kUncPrefix, path.substr(2));
  return std::string(path);
}

}  // namespace jobs
