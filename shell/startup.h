// Start-up: where the database is (clientes.mdb in the folder of the program
// file) and the message shown when it cannot be opened. Form_Load itself is a
// member of the window (shell/main_window.h), defined in startup.cpp.
#pragma once

#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kDatabaseFile = "\\clientes.mdb";  // 13 characters
inline constexpr std::string_view kNoDatabase = "No hay bbdd en este directorio";

// The program folder followed directly by "\clientes.mdb": nothing is added
// or removed, so a drive root ("C:\") gives two backslashes in a row.
std::string database_path(std::string_view program_folder);

// The folder of a program file from the file's full path (UTF-8): the text
// before its last backslash, keeping that backslash only at the root of a
// drive ("C:\", "\\?\C:\").
std::string program_folder_of(std::string_view program_file);

}  // namespace shell
