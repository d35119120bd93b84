// icon_check: makes the program's window as Marlovent.exe makes it and asks
// the window itself for its icons (WM_GETICON, big and small), which must be
// there at the system's sizes. Wine answers WM_GETICON only inside the
// window's own process, so this runs there rather than from gui_driver.
// Exits 0 when both are there (1 otherwise, saying which is missing).
#include <windows.h>

#include <cstdio>

#include "jobs/jet_engine.h"
#include "shell/main_window.h"
#include "shell/win32/main_frame.h"
#include "shell/win32/win32_platform.h"

int wmain() {
  SetProcessDPIAware();
  jobs::JetEngine engine;
  shell::win32::Win32Platform platform;
  shell::Marlovent logic(platform, engine, {});
  shell::win32::MainFrame frame(logic);
  if (!frame.create(GetModuleHandleW(nullptr))) {
    std::fprintf(stderr, "FAIL: the window was not made\n");
    return 1;
  }
  const struct {
    WPARAM which;
    const char* name;
    int size;
  } kinds[] = {{ICON_BIG, "big", GetSystemMetrics(SM_CXICON)},
               {ICON_SMALL, "small", GetSystemMetrics(SM_CXSMICON)}};
  bool ok = true;
  for (const auto& k : kinds) {
    const HICON icon = reinterpret_cast<HICON>(SendMessageW(frame.hwnd(), WM_GETICON, k.which, 0));
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) {
      std::fprintf(stderr, "FAIL: WM_GETICON gives no %s icon\n", k.name);
      ok = false;
      continue;
    }
    BITMAP bm{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    if (bm.bmWidth != k.size) {
      std::fprintf(stderr, "FAIL: the %s icon is %ld pixels wide, not %d\n", k.name, bm.bmWidth, k.size);
      ok = false;
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
  DestroyWindow(frame.hwnd());
  std::fprintf(stderr, ok ? "ok\n" : "failed\n");
  return ok ? 0 : 1;
}
