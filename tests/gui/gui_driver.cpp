// gui_driver: drives the real Marlovent.exe from outside, as a user would,
// and checks what it shows. Runs under Wine beside the program.
//
//   gui_driver EXE WORKDIR STEP...
//
// Starts EXE with WORKDIR as its working folder, runs the steps in order and
// exits 0 when every check held (1 otherwise, saying which failed). Steps:
//   failure-box      the start-up failure message appears (title, text, one
//                    button) while the main window was never shown; it is
//                    closed with its button and the program must end
//   message=TEXT     a message box of the program (title Marlovent, one
//                    button, no icon) says TEXT; it is closed with its button
//                    (in TEXT, the two characters \n stand for a line break)
//   message-starts=TEXT  the same, for a message that begins with TEXT
//   message-stays=TEXT  the same, once the box has stayed open for a second
//                    by itself (input typed ahead must not close it)
//   no-message       no message box appears within a second
//   busy             the program has not shown a message box yet
//   window           wait for the main window to be shown
//   layout           title, styles, client size, centring, control places
//   focus=NAME       the focus is on Command1, Command6 or Text7
//   key=KEY          TAB, SHIFT+TAB, ESC, ENTER, SPACE, ALT+S
//   close            the close box (the system menu's Close)
//   wm-close         a close request sent as a message (WM_CLOSE), as the
//                    taskbar's "Close window" or taskkill without /F do
//   alive            the program is still running a moment later
//   exits            the program ends by itself, with exit code 0
//   shot=FILE.bmp    a screenshot of the window
//   hold=FILE        keep FILE open for writing, as another user would
//   poke=FILE|OFFSET|HEX  write the bytes HEX (two hex digits each) into FILE
//                    at OFFSET, as damage to the file would
//   rename=FROM|TO   rename the file FROM to TO, as a user would in the Explorer
//   text1=A|B|C      the hidden bound boxes Text1(0..2) show A, B and C
//   dpi=N            the screen has N dots per inch
//   notice-readonly  the notice's text copies, and keys and pasting leave it be
//   switch-away      another window comes to the front and goes; the focus stays
//   wait=SECONDS     how long the message steps wait for their box (120 s unless set)
//   pause=MS         do nothing for MS milliseconds
//   watch=FILE       note FILE's last write time (read through a handle that keeps
//                    nobody out), for the two steps below
//   refused-while-busy  once the watched file's write time moves (the program
//                    wrote, so it holds write access), opening it for writing
//                    must be refused; fails when a message box comes first
//   writable         the watched file can be opened for writing now
//   pointer-in       the pointer moves onto the middle of "Borrar"; the cursor that
//                    the program shows there is its arrow, for the steps below
//   cursor-busy      the program's cursor turns from the arrow to another one (the
//                    hourglass) before any message box appears
//   box-cursor       a message box of the program appears, and while it is open the
//                    cursor is the arrow again (the box stays for the next step)
//   cursor-arrow     the program's cursor is the arrow
// Each message step also says how long after the last key step its box appeared.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "shell/window_design.h"

namespace {

namespace design = shell::design;

PROCESS_INFORMATION g_process{};
bool g_ok = true;
bool g_main_ever_visible = false;
int g_message_wait_ms = 120000;
ULONGLONG g_last_key_ms = 0;  // when the last key step was sent
std::wstring g_watched;       // the file of watch=
FILETIME g_watched_time{};    // its last write time when watched

void fail(const char* what, const std::wstring& detail = L"") {
  std::fwprintf(stderr, L"FAIL: %hs %ls\n", what, detail.c_str());
  g_ok = false;
}

std::wstring widen(std::string_view s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::wstring text_of(HWND h) {
  wchar_t buf[1024] = {};
  // WM_GETTEXT works across processes where GetWindowText would not.
  SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, nullptr);
  return buf;
}

std::wstring class_of(HWND h) {
  wchar_t buf[256] = {};
  GetClassNameW(h, buf, 256);
  return buf;
}

bool exited() {
  return WaitForSingleObject(g_process.hProcess, 0) == WAIT_OBJECT_0;
}

struct Found {
  HWND main = nullptr;
  HWND box = nullptr;
};

BOOL CALLBACK collect(HWND h, LPARAM lp) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid != g_process.dwProcessId) return TRUE;
  auto* f = reinterpret_cast<Found*>(lp);
  const std::wstring cls = class_of(h);
  if (cls == L"Marlovent") f->main = h;
  if (cls == L"#32770" && IsWindowVisible(h)) f->box = h;
  return TRUE;
}

Found look() {
  Found f;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&f));
  if (f.main && IsWindowVisible(f.main)) g_main_ever_visible = true;
  return f;
}

// Polls until `ready` holds, for up to `ms`.
template <class F>
bool wait_for(F ready, int ms) {
  for (int t = 0; t < ms; t += 20) {
    if (ready()) return true;
    Sleep(20);
  }
  return ready();
}

HWND main_window() {
  Found f = look();
  return f.main && IsWindowVisible(f.main) ? f.main : nullptr;
}

HWND focused() {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(g_process.dwThreadId, &info)) return nullptr;
  return info.hwndFocus;
}

void send_keys(std::initializer_list<std::pair<WORD, bool>> keys) {
  HWND w = main_window();
  if (w) SetForegroundWindow(w);
  std::vector<INPUT> in;
  for (auto [vk, up] : keys) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  }
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  Sleep(150);
}

bool key(const std::string& k) {
  if (k == "TAB")
    send_keys({{VK_TAB, false}, {VK_TAB, true}});
  else if (k == "SHIFT+TAB")
    send_keys({{VK_SHIFT, false}, {VK_TAB, false}, {VK_TAB, true}, {VK_SHIFT, true}});
  else if (k == "ESC")
    send_keys({{VK_ESCAPE, false}, {VK_ESCAPE, true}});
  else if (k == "ENTER")
    send_keys({{VK_RETURN, false}, {VK_RETURN, true}});
  else if (k == "SPACE")
    send_keys({{VK_SPACE, false}, {VK_SPACE, true}});
  else if (k == "ALT+S")
    send_keys({{VK_MENU, false}, {'S', false}, {'S', true}, {VK_MENU, true}});
  else
    return false;
  return true;
}

int screen_dpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi;
}

void check_near(const char* what, long got, long want, long slack = 0) {
  if (got < want - slack || got > want + slack)
    fail(what, L"got " + std::to_wstring(got) + L", want " + std::to_wstring(want));
}

void layout() {
  HWND w = main_window();
  if (!w) return fail("layout: no window");
  const int dpi = screen_dpi();
  const std::wstring title = text_of(w);
  if (title != widen(design::kTitle)) fail("title", title);
  check_near("title length", static_cast<long>(title.size()), 61);
  const LONG style = GetWindowLongW(w, GWL_STYLE);
  if (!(style & WS_SYSMENU)) fail("no system menu");
  if (!(style & WS_CAPTION)) fail("no title bar");
  if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) fail("minimise or maximise box");
  if (style & WS_THICKFRAME) fail("resizable border");
  if (GetMenu(w)) fail("a menu");
  RECT client{};
  GetClientRect(w, &client);
  check_near("client width", client.right, design::twips_to_pixels(design::kClientWidth, dpi));
  check_near("client height", client.bottom, design::twips_to_pixels(design::kClientHeight, dpi));
  RECT outer{};
  GetWindowRect(w, &outer);
  check_near("centred across", (outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  check_near("centred down", (outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
  for (const design::Control& c : design::kControls) {
    if (c.id == 0) continue;
    HWND h = GetDlgItem(w, c.id);
    const std::wstring name = widen(c.name) + (c.index >= 0 ? L"(" + std::to_wstring(c.index) + L")" : L"");
    if (!h) {
      fail("missing control", name);
      continue;
    }
    if (static_cast<bool>(IsWindowVisible(h)) != c.visible) fail("visibility", name);
    if (!c.visible) continue;
    RECT r{};
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
    check_near(("left of " + std::string(c.name)).c_str(), r.left, design::twips_to_pixels(c.left, dpi));
    check_near(("top of " + std::string(c.name)).c_str(), r.top, design::twips_to_pixels(c.top, dpi));
    check_near(("width of " + std::string(c.name)).c_str(), r.right - r.left,
               design::twips_to_pixels(c.width, dpi));
    check_near(("height of " + std::string(c.name)).c_str(), r.bottom - r.top,
               design::twips_to_pixels(c.height, dpi));
    if (text_of(h) != widen(c.text)) fail("text of", name);
    const LONG cs = GetWindowLongW(h, GWL_STYLE);
    if (c.name == "Text7") {
      // Read-only, multi-line, wrapping (no horizontal auto-scroll), no
      // scroll bars; its text wraps onto more than one line.
      if (!(cs & ES_READONLY) || !(cs & ES_MULTILINE) || (cs & (WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL)))
        fail("notice style");
      const LRESULT lines = SendMessageW(h, EM_GETLINECOUNT, 0, 0);
      if (lines < 2) fail("the notice does not wrap", std::to_wstring(lines));
      if (!(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) fail("the notice has no sunken border");
      // The background is the active title bar's system colour: the bottom
      // right corner inside the border holds no text.
      RECT inner{};
      GetClientRect(h, &inner);
      POINT corner{inner.right - 2, inner.bottom - 2};
      ClientToScreen(h, &corner);
      HDC screen = GetDC(nullptr);
      const COLORREF got = GetPixel(screen, corner.x, corner.y);
      ReleaseDC(nullptr, screen);
      if (got != GetSysColor(COLOR_ACTIVECAPTION)) fail("notice background colour", std::to_wstring(got));
    }
    if (c.kind == design::Kind::CommandButton && (cs & BS_DEFPUSHBUTTON)) fail("a default button", name);
  }
}

void focus_is(const std::string& name) {
  HWND w = main_window();
  if (!w) return fail("focus: no window");
  HWND want = GetDlgItem(w, design::control(name).id);
  if (!wait_for([&] { return focused() == want; }, 2000)) {
    HWND f = focused();
    fail(("focus is not on " + name).c_str(), f ? L"id " + std::to_wstring(GetDlgCtrlID(f)) : L"(none)");
  }
}

// Waits for a message box of the program: titled Marlovent, one button, no
// icon, `text` as its message (a prefix when `prefix`); closes it with its
// button. False when there was none.
bool message_box(std::wstring text, bool prefix = false, bool stays = false) {
  for (size_t at = text.find(L"\\n"); at != std::wstring::npos; at = text.find(L"\\n", at + 2))
    text.replace(at, 2, L"\r\n");
  Found f;
  // A purge runs to its end before its message appears: on a large database
  // under Wine that takes a while.
  const bool shown = wait_for([&] { return (f = look()).box != nullptr || exited(); }, g_message_wait_ms);
  if (!shown || !f.box) {
    fail("no message box appeared");
    return false;
  }
  std::fwprintf(stderr, L"elapsed: %llu ms from the last key to the message box\n",
                static_cast<unsigned long long>(GetTickCount64() - g_last_key_ms));
  // A program that was busy for seconds (a long purge) counts as hung until
  // it has pumped messages again, and until then WM_GETTEXT gives nothing.
  wait_for([&] { return !text_of(f.box).empty() || exited(); }, 10000);
  if (stays) {
    const HWND box = f.box;
    Sleep(1000);
    if (!IsWindow(box) || !IsWindowVisible(box)) {
      fail("the message box closed by itself");
      return false;
    }
  }
  const std::wstring title = text_of(f.box);
  if (title != L"Marlovent") fail("message box title", title);
  std::vector<HWND> buttons;
  std::wstring message;
  int icons = 0;
  for (HWND c = GetWindow(f.box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    const std::wstring cls = class_of(c);
    if (_wcsicmp(cls.c_str(), L"Button") == 0) buttons.push_back(c);
    if (_wcsicmp(cls.c_str(), L"Static") == 0) {
      // An icon control counts when it holds an icon.
      if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        if (SendMessageW(c, STM_GETICON, 0, 0) != 0) ++icons;
      } else if (!text_of(c).empty()) {
        message = text_of(c);
      }
    }
  }
  std::fwprintf(stderr, L"message: %ls\n", message.c_str());
  if (prefix ? message.rfind(text, 0) != 0 : message != text) fail("message text", message);
  if (buttons.size() != 1) fail("buttons", std::to_wstring(buttons.size()));
  if (icons != 0) fail("the message box has an icon");
  if (!buttons.empty()) PostMessageW(buttons[0], BM_CLICK, 0, 0);
  wait_for([&] { return look().box == nullptr || exited(); }, 5000);
  return true;
}

void failure_box() {
  if (!message_box(L"No hay bbdd en este directorio")) return;
  if (g_main_ever_visible) fail("the main window was shown");
  // Until the end, the main window must never appear.
  wait_for(
      [&] {
        look();
        return exited();
      },
      10000);
  if (g_main_ever_visible) fail("the main window was shown after the message");
}

void exits() {
  if (WaitForSingleObject(g_process.hProcess, 10000) != WAIT_OBJECT_0) return fail("the program did not end");
  DWORD code = 1;
  GetExitCodeProcess(g_process.hProcess, &code);
  if (code != 0) fail("exit code", std::to_wstring(code));
}

void shot(const std::string& file) {
  HWND w = main_window();
  if (!w) return fail("shot: no window");
  RECT r{};
  GetWindowRect(w, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;  // bottom-up, as a .bmp file stores it
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  GdiFlush();
  const DWORD stride = ((width * 3 + 3) / 4) * 4;
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + stride * height;
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) {
    fail("shot: cannot write", widen(file));
  } else {
    std::fwrite(&fh, sizeof fh, 1, out);
    std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, out);
    std::fwrite(bits, 1, stride * height, out);
    std::fclose(out);
  }
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

// The notice's text can be selected and copied, and no key changes it.
void notice_readonly() {
  HWND w = main_window();
  if (!w) return fail("notice-readonly: no window");
  HWND notice = GetDlgItem(w, design::control("Text7").id);
  const std::wstring before = text_of(notice);
  SendMessageW(notice, EM_SETSEL, 0, -1);
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
  send_keys({{VK_CONTROL, false}, {'C', false}, {'C', true}, {VK_CONTROL, true}});
  std::wstring copied;
  if (OpenClipboard(nullptr)) {
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) copied = p;
      GlobalUnlock(data);
    }
    CloseClipboard();
  }
  if (copied != before) fail("the notice's text was not copied", copied);
  send_keys({{'X', false},
             {'X', true},
             {VK_BACK, false},
             {VK_BACK, true},
             {VK_DELETE, false},
             {VK_DELETE, true},
             {VK_RETURN, false},
             {VK_RETURN, true}});
  send_keys({{VK_CONTROL, false}, {'V', false}, {'V', true}, {VK_CONTROL, true}});
  SendMessageW(notice, WM_PASTE, 0, 0);
  SendMessageW(notice, WM_CLEAR, 0, 0);
  if (text_of(notice) != before) fail("the notice's text changed", text_of(notice));
}

// Another window becomes active, then the program's again: the focus is
// where it was.
void switch_away() {
  HWND w = main_window();
  if (!w) return fail("switch-away: no window");
  HWND before = focused();
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(other);
  MSG msg;
  for (int i = 0; i < 20; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(20);
  }
  if (GetForegroundWindow() == w) fail("switch-away: the program stayed in front");
  SetForegroundWindow(w);
  DestroyWindow(other);
  if (!wait_for([&] { return focused() == before; }, 2000)) fail("switch-away: the focus moved");
}

// The watched file's last write time, read through a handle that shares
// everything, so that it never stands in the program's way.
bool watched_time(FILETIME& out) {
  HANDLE h =
      CreateFileW(g_watched.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = GetFileTime(h, nullptr, nullptr, &out);
  CloseHandle(h);
  return ok != FALSE;
}

// Opens the watched file for writing as another program would (sharing
// reading and writing) and closes it at once. ERROR_SUCCESS when it opened.
DWORD open_for_writing() {
  HANDLE h = CreateFileW(g_watched.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return ERROR_SUCCESS;
}

void refused_while_busy() {
  if (g_watched.empty()) return fail("refused-while-busy: nothing watched");
  // Trying to open the file before the program took write access could
  // keep it from taking it; a moved write time says that it holds it.
  FILETIME now{};
  const bool moved = wait_for(
      [&] {
        return look().box != nullptr || exited() ||
               (watched_time(now) && CompareFileTime(&now, &g_watched_time) != 0);
      },
      g_message_wait_ms);
  if (!moved || CompareFileTime(&now, &g_watched_time) == 0)
    return fail("refused-while-busy: the click ended (or never wrote) before the file changed");
  const DWORD err = open_for_writing();
  if (err == ERROR_SUCCESS)
    return fail("another program could open the file for writing while the click ran");
  if (err != ERROR_SHARING_VIOLATION) fail("refused-while-busy: unexpected error", std::to_wstring(err));
  if (look().box != nullptr || exited()) fail("refused-while-busy: the click had already ended");
}

// The cursor of the foreground thread: the program's, once it is in front.
// Wine lets no other process look inside a cursor, nor read the program's
// window class: the arrow is the cursor that the program shows for the
// pointer resting on its window (pointer-in), and the hourglass is told by
// being another one.
HCURSOR g_idle_cursor = nullptr;

HCURSOR program_cursor() {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  if (!GetCursorInfo(&info) || !(info.flags & CURSOR_SHOWING)) return nullptr;
  return info.hCursor;
}

std::wstring cursor_words(HCURSOR got) {
  return L"cursor " + std::to_wstring(reinterpret_cast<uintptr_t>(got)) + L", arrow " +
         std::to_wstring(reinterpret_cast<uintptr_t>(g_idle_cursor));
}

// Moves the pointer onto the middle of "Borrar", as a user's hand would (the
// notice would show the text cursor), and notes the cursor that the program
// then shows.
void pointer_in() {
  HWND w = main_window();
  if (!w) return fail("pointer-in: no window");
  RECT r{};
  GetWindowRect(GetDlgItem(w, design::control("Command1").id), &r);
  const POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  // Two moves: the first may land where the pointer already is.
  for (const POINT at : {POINT{middle.x - 5, middle.y - 5}, middle}) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>(at.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
    in.mi.dy = static_cast<LONG>(at.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
    Sleep(100);
  }
  if (!wait_for([] { return program_cursor() != nullptr; }, 2000)) return fail("pointer-in: no cursor shows");
  g_idle_cursor = program_cursor();
  std::fwprintf(stderr, L"idle %ls\n", cursor_words(g_idle_cursor).c_str());
}

void cursor_busy() {
  if (!g_idle_cursor) return fail("cursor-busy: no pointer-in before");
  HCURSOR got = nullptr;
  const bool turned = wait_for(
      [&] {
        got = program_cursor();
        return (got && got != g_idle_cursor) || look().box != nullptr || exited();
      },
      g_message_wait_ms);
  if (!turned || !got || got == g_idle_cursor)
    return fail("cursor-busy: the cursor stayed the arrow while the click ran", cursor_words(got));
  if (look().box != nullptr) fail("cursor-busy: a message box was already up");
}

void cursor_arrow(const char* when) {
  const HCURSOR got = program_cursor();
  if (!g_idle_cursor || got != g_idle_cursor) fail(when, cursor_words(got));
}

void box_cursor() {
  if (!wait_for([&] { return look().box != nullptr || exited(); }, g_message_wait_ms) || !look().box)
    return fail("box-cursor: no message box appeared");
  cursor_arrow("box-cursor: the cursor is not the arrow while the box is up");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fwprintf(stderr, L"usage: gui_driver EXE WORKDIR STEP...\n");
    return 2;
  }
  // Measures in real pixels, as the program (DPI aware) lays itself out.
  SetProcessDPIAware();
  // A program path beyond MAX_PATH is only found in its extended-length form.
  std::wstring exe = argv[1];
  if (exe.size() >= MAX_PATH && exe.rfind(L"\\\\?\\", 0) != 0) exe = L"\\\\?\\" + exe;
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, argv[2], &si,
                      &g_process)) {
    std::fwprintf(stderr, L"FAIL: cannot start %ls (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  WaitForInputIdle(g_process.hProcess, 10000);
  HANDLE held = INVALID_HANDLE_VALUE;
  for (int i = 3; i < argc && g_ok; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string step(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, step.data(), n, nullptr, nullptr);
    std::fprintf(stderr, "step %s\n", step.c_str());
    if (step == "failure-box")
      failure_box();
    else if (step.starts_with("message="))
      message_box(widen(step.substr(8)));
    else if (step.starts_with("message-starts="))
      message_box(widen(step.substr(15)), true);
    else if (step.starts_with("message-stays="))
      message_box(widen(step.substr(14)), false, true);
    else if (step == "no-message") {
      if (wait_for([] { return look().box != nullptr; }, 1000)) fail("a message box appeared");
    } else if (step == "busy") {
      if (look().box) fail("busy: the program already shows a message box");
    } else if (step.starts_with("hold=")) {
      // Another program writing the file: it is open for writing, sharing
      // reading and writing, so the program's own write access is refused.
      const std::wstring path = widen(step.substr(5));
      held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (held == INVALID_HANDLE_VALUE) fail("hold: cannot open", path);
    } else if (step.starts_with("poke=")) {
      const std::string arg = step.substr(5);
      const size_t bar1 = arg.find('|'), bar2 = arg.rfind('|');
      const std::wstring path = widen(arg.substr(0, bar1));
      const std::string hex = arg.substr(bar2 + 1);
      std::string bytes;
      for (size_t k = 0; k + 1 < hex.size(); k += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
      HANDLE f = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      LARGE_INTEGER at{};
      at.QuadPart = std::stoll(arg.substr(bar1 + 1, bar2 - bar1 - 1));
      DWORD put = 0;
      if (f == INVALID_HANDLE_VALUE || !SetFilePointerEx(f, at, nullptr, FILE_BEGIN) ||
          !WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) || put != bytes.size())
        fail("poke: cannot write", path);
      if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    } else if (step.starts_with("rename=")) {
      const std::string arg = step.substr(7);
      const size_t bar = arg.find('|');
      const std::wstring from = widen(arg.substr(0, bar)), to = widen(arg.substr(bar + 1));
      if (bar == std::string::npos || !MoveFileW(from.c_str(), to.c_str()))
        fail("rename: cannot rename", from + L" (error " + std::to_wstring(GetLastError()) + L")");
    } else if (step == "window") {
      if (!wait_for([] { return main_window() != nullptr || exited(); }, 20000) || !main_window())
        fail("the window did not appear");
      Sleep(300);  // let the first activation settle
    } else if (step == "layout")
      layout();
    else if (step.starts_with("focus="))
      focus_is(step.substr(6));
    else if (step.starts_with("key=")) {
      g_last_key_ms = GetTickCount64();
      if (!key(step.substr(4))) fail("unknown key", widen(step));
    } else if (step.starts_with("wait=")) {
      g_message_wait_ms = std::atoi(step.c_str() + 5) * 1000;
    } else if (step.starts_with("pause=")) {
      Sleep(static_cast<DWORD>(std::atoi(step.c_str() + 6)));
    } else if (step.starts_with("watch=")) {
      g_watched = widen(step.substr(6));
      if (!watched_time(g_watched_time)) fail("watch: cannot open", g_watched);
    } else if (step == "refused-while-busy") {
      refused_while_busy();
    } else if (step == "writable") {
      const DWORD err = g_watched.empty() ? ERROR_FILE_NOT_FOUND : open_for_writing();
      if (err != ERROR_SUCCESS) fail("writable: the file cannot be opened for writing", std::to_wstring(err));
    } else if (step == "pointer-in") {
      pointer_in();
    } else if (step == "cursor-busy") {
      cursor_busy();
    } else if (step == "box-cursor") {
      box_cursor();
    } else if (step == "cursor-arrow") {
      cursor_arrow("cursor-arrow: the cursor is not the arrow");
    } else if (step == "close") {
      HWND w = main_window();
      if (!w)
        fail("close: no window");
      else
        PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (step == "wm-close") {
      HWND w = main_window();
      if (!w)
        fail("wm-close: no window");
      else
        PostMessageW(w, WM_CLOSE, 0, 0);
    } else if (step == "notice-readonly") {
      notice_readonly();
    } else if (step == "switch-away") {
      switch_away();
    } else if (step.starts_with("text1=")) {
      // The hidden bound boxes, joined by "|".
      HWND w = main_window();
      std::wstring got;
      for (int k = 0; k < 3 && w; ++k)
        got += (k ? L"|" : L"") + text_of(GetDlgItem(w, design::control("Text1", k).id));
      if (got != widen(step.substr(6))) fail("bound text boxes", got);
    } else if (step.starts_with("dpi=")) {
      if (std::to_string(screen_dpi()) != step.substr(4)) fail("screen dpi", std::to_wstring(screen_dpi()));
    } else if (step == "alive") {
      Sleep(500);
      if (exited()) fail("the program ended");
    } else if (step == "exits")
      exits();
    else if (step.starts_with("shot="))
      shot(step.substr(5));
    else
      fail("unknown step", widen(step));
  }
  if (!exited()) {
    TerminateProcess(g_process.hProcess, 99);
    WaitForSingleObject(g_process.hProcess, 5000);
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  CloseHandle(g_process.hThread);
  CloseHandle(g_process.hProcess);
  std::fprintf(stderr, g_ok ? "ok\n" : "failed\n");
  return g_ok ? 0 : 1;
}
