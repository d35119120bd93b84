#include "shell/startup.h"

#include <exception>

#include "shell/main_window.h"

namespace shell {

std::string database_path(std::string_view program_folder) {
  std::string path(program_folder);
  path += kDatabaseFile;
  return path;
}

namespace {

// "X:" alone, a drive with no folder after it.
bool is_drive(std::string_view s) {
  return s.size() == 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

}  // namespace

std::string program_folder_of(std::string_view program_file) {
  const size_t slash = program_file.find_last_of("\\/");
  if (slash == std::string_view::npos) return std::string(program_file);
  std::string_view folder = program_file.substr(0, slash);
  constexpr std::string_view kExtended = "\\\\?\\";
  const std::string_view drive_part =
      folder.starts_with(kExtended) ? folder.substr(kExtended.size()) : folder;
  if (is_drive(drive_part)) return std::string(program_file.substr(0, slash + 1));
  return std::string(folder);
}

// Start-up. Every step can fail; whatever fails, and wherever (the Reposition
// handling nested in the refresh of Data1 included), the one failure message
// is shown and the program ends before its window is ever seen.
void Marlovent::Form_Load() {
  try {
    Data1.SetDatabaseName(database_path(platform_.ProgramFolder()));
    Data2.SetDatabaseName(database_path(platform_.ProgramFolder()));
    // Data2 first, so that it points at the database when the refresh of
    // Data1 raises Reposition and the follow-up refreshes Data2 again.
    Data2.Refresh();
    Data1.Refresh();
    return;
  } catch (const std::exception&) {
    // The cause is not shown: the message is the same for every one.
  }
  platform_.MsgBox(kNoDatabase);
  platform_.End();
}

}  // namespace shell
