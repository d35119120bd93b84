// The report of an error that no handler traps: a Spanish text for the
// message box, saying what failed, why and in which file.
#pragma once

#include <exception>
#include <string>

namespace shell {

// UTF-8, lines separated by CR LF.
std::string untrapped_error_text(const std::exception& error);

}  // namespace shell
