// What the two platform files (file_posix.cpp, file_win32.cpp) share; each
// defines open_file() for its platform.
#pragma once

#include <string>

namespace jet {

// A file opened with OpenMode::ReadOnly never writes, whatever asks it to.
[[noreturn]] void refuse_write(const std::string& name);

}  // namespace jet
