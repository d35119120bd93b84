// The real platform: the program file's folder from Windows, message boxes
// owned by the main window, and the end of the process.
#pragma once

#include <windows.h>

#include <functional>

#include "shell/platform.h"

namespace shell::win32 {

class Win32Platform : public Platform {
 public:
  std::string ProgramFolder() override;
  void MsgBox(std::string_view text) override;
  [[noreturn]] void End() override;

  // The window that owns the message boxes once it is shown.
  void set_owner(HWND owner) { owner_ = owner; }
  // Runs before every message box, while the program is about to wait for
  // its user.
  void before_box(std::function<void()> fn) { before_box_ = std::move(fn); }

 private:
  HWND owner_ = nullptr;
  std::function<void()> before_box_;
};

// The full path of the running program file, whatever its length.
std::wstring program_file_path();

}  // namespace shell::win32
