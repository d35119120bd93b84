// Marlovent.exe: makes the window, runs start-up, shows the window and runs
// its messages until it is closed.
#include <windows.h>

#include "jobs/jet_engine.h"
#include "shell/main_window.h"
#include "shell/win32/main_frame.h"
#include "shell/win32/win32_platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Also declared in the manifest; this covers a system that reads only one
  // of the two.
  SetProcessDPIAware();

  jobs::JetEngine engine;
  shell::win32::Win32Platform platform;
  shell::Marlovent logic(platform, engine, shell::product_job_handlers());
  shell::win32::MainFrame frame(logic);
  if (!frame.create(instance)) return 1;
  platform.set_owner(frame.hwnd());
  platform.before_box([&frame] {
    frame.show_bound_boxes();
    frame.end_wait_cursor();
  });

  // Start-up runs with the window made but hidden; when it fails it shows
  // its message and ends the process here.
  logic.Form_Load();
  frame.show();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (frame.pre_translate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
