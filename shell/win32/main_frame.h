// The window Marlovent on Win32: builds the window and its controls from the
// design table, and translates messages (clicks, dialog keys, activation,
// closing) into calls on the window logic. It decides nothing itself.
#pragma once

#include <windows.h>

#include <array>
#include <vector>

#include "shell/main_window.h"
#include "shell/win32/fonts.h"

namespace shell::win32 {

inline constexpr wchar_t kWindowClass[] = L"Marlovent";

class MainFrame {
 public:
  explicit MainFrame(Marlovent& logic) : logic_(logic) {}
  MainFrame(const MainFrame&) = delete;
  MainFrame& operator=(const MainFrame&) = delete;

  // Makes the window and all its controls, hidden, centred on the screen.
  // Returns false when Windows refuses the window or any of its controls.
  bool create(HINSTANCE instance);
  // Shows it with the focus on the first control of the keyboard order.
  void show();
  HWND hwnd() const { return hwnd_; }
  // Puts the current texts of the bound boxes into their controls. Called
  // whenever the program is about to wait (a handler ended, a message box
  // opens, the window is first shown), so that whoever looks sees the
  // current row.
  void show_bound_boxes();

  // The dialog keys, seen in the message loop before any control gets them:
  // Tab and Shift+Tab through the keyboard order (also out of the multi-line
  // notice, which would keep Tab for itself), Enter on a focused button,
  // Alt+S, and Enter and Escape doing nothing elsewhere. True when handled.
  bool pre_translate(const MSG& msg);

 private:
  static LRESULT CALLBACK router(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
  LRESULT on_message(UINT message, WPARAM wp, LPARAM lp);
  // False when a control could not be made.
  bool create_controls();
  void run(void (Marlovent::*handler)());
  void click(int id);
  void move_focus(bool backwards);
  HWND first_control() const { return tab_order_.empty() ? nullptr : tab_order_.front(); }
  bool is_ours(HWND h) const { return h && (h == hwnd_ || IsChild(hwnd_, h)); }

  Marlovent& logic_;
  HWND hwnd_ = nullptr;
  HINSTANCE instance_ = nullptr;
  int dpi_ = 96;
  std::vector<Font> fonts_;
  std::vector<HWND> tab_order_;  // the visible controls, in keyboard order
  HWND notice_ = nullptr;
  HWND saved_focus_ = nullptr;   // the control to give the focus back to on reactivation
  std::array<HWND, 3> bound_{};  // the controls of Text1(0..2)
  std::array<bool, 3> stale_{};  // their logic twin changed since they were last set
  int running_ = 0;              // handlers running now (a message box may nest inside one)
};

}  // namespace shell::win32
