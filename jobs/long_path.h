// Windows' extended-length spelling of a long path ("\\?\C:\..."), which the
// file functions accept beyond 260 characters. Pure text: used where the
// product opens files on Windows, and tested everywhere.
#pragma once

#include <string>
#include <string_view>

namespace jobs {

// UTF-8 in and out. A path of fewer than `limit` bytes, or a relative one, is
// returned as it is. A long absolute one ("X:\..." or "\\server\share\...")
// gets the "\\?\" (or "\\?\UNC\") prefix, and, since the system no longer
// tidies such a path, is tidied here: "/" becomes "\", repeated separators
// and "." segments go, ".." takes the segment before it away. A path that
// already has the prefix is tidied after it whatever its length.
std::string extended_length_path(std::string_view path, size_t limit = 248);

}  // namespace jobs
