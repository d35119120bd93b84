#include "shell/win32/win32_platform.h"

#include <stdexcept>

#include "shell/startup.h"
#include "shell/win32/utf.h"
#include "shell/window_design.h"

namespace shell::win32 {
namespace {

// Throws away the keyboard and mouse input waiting in this thread's queue,
// dispatching none of it. A handler runs to its end without looking at the
// queue, so whatever the user typed or clicked meanwhile (Enter pressed
// again during a long purge) is still there when the handler shows its
// message, and would close the box before it could be read.
void discard_queued_input() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&msg, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
  }
}

}  // namespace

std::wstring program_file_path() {
  // GetModuleFileNameW truncates silently when the buffer is short: grow it
  // until the path fits (paths reach 32767 characters).
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw std::runtime_error("GetModuleFileNameW failed");
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() >= 65536) throw std::runtime_error("program path too long");
    buffer.resize(buffer.size() * 2);
  }
}

std::string Win32Platform::ProgramFolder() {
  return program_folder_of(narrow(program_file_path()));
}

void Win32Platform::MsgBox(std::string_view text) {
  if (before_box_) before_box_();
  // Before the window is shown (start-up's failure) the box has no owner and
  // is modal for the whole program instead.
  const HWND owner = owner_ && IsWindowVisible(owner_) ? owner_ : nullptr;
  // The box takes the focus; give it back to the control that had it.
  const HWND focus = GetFocus();
  discard_queued_input();
  MessageBoxW(owner, widen(text).c_str(), widen(design::kApplicationTitle).c_str(),
              MB_OK | (owner ? MB_APPLMODAL : MB_TASKMODAL | MB_SETFOREGROUND));
  if (focus && IsWindow(focus) && owner && IsChild(owner, focus)) SetFocus(focus);
}

void Win32Platform::End() {
  ExitProcess(0);
}

}  // namespace shell::win32
