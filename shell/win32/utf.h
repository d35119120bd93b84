// UTF-8 (the program's texts) to and from UTF-16 (Windows' texts).
#pragma once

#include <string>
#include <string_view>

namespace shell::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace shell::win32
