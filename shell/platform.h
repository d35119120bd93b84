// What the shell asks of the operating system: the program folder, the modal
// message box and the immediate end of the program. The window itself is
// made by the platform from the design in shell/window_design.h.
#pragma once

#include <string>
#include <string_view>

namespace shell {

class Platform {
 public:
  virtual ~Platform() = default;
  // The folder of the program file, UTF-8: no trailing backslash, except at
  // the root of a drive ("C:\"). Whatever the working folder is.
  virtual std::string ProgramFolder() = 0;
  // A modal message box with `text`, one OK button, no icon, under the
  // application title; returns once the user closed it.
  virtual void MsgBox(std::string_view text) = 0;
  // Ends the program at once: no further handler runs and the process exits.
  [[noreturn]] virtual void End() = 0;
};

}  // namespace shell
