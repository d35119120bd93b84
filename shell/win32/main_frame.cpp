#include "shell/win32/main_frame.h"

#include "resources/version.h"
#include "shell/win32/screen_dc.h"
#include "shell/win32/utf.h"
#include "shell/window_design.h"

namespace shell::win32 {
namespace {

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;  // fixed single border
constexpr DWORD kExStyle = 0;

int system_dpi() {
  const ScreenDC dc;
  const int dpi = dc.get() ? GetDeviceCaps(dc.get(), LOGPIXELSY) : 96;
  return dpi > 0 ? dpi : 96;
}

int px(int twips, int dpi) {
  return design::twips_to_pixels(twips, dpi);
}

}  // namespace

bool MainFrame::create(HINSTANCE instance) {
  instance_ = instance;
  dpi_ = system_dpi();

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = router;
  wc.hInstance = instance;
  wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(MARLOVENT_ICON), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  wc.hIconSm =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(MARLOVENT_ICON), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc)) return false;

  // The window's outer size from its client area, centred on the screen.
  RECT r{0, 0, px(design::kClientWidth, dpi_), px(design::kClientHeight, dpi_)};
  AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  hwnd_ = CreateWindowExW(kExStyle, kWindowClass, widen(design::kTitle).c_str(), kStyle, x, y, width, height,
                          nullptr, nullptr, instance, this);
  if (!hwnd_) return false;
  // On the window itself too, not only on its class: the shell and other
  // programs ask the window for its icons.
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(wc.hIcon));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(wc.hIconSm));
  return true;
}

bool MainFrame::create_controls() {
  // Created in keyboard order (the design table's order): Tab follows it.
  for (const design::Control& c : design::kControls) {
    if (c.kind == design::Kind::DataView) continue;  // no window: the program moves them, never the user
    DWORD style = WS_CHILD;
    DWORD ex = 0;
    const wchar_t* cls = L"BUTTON";
    if (c.kind == design::Kind::CommandButton) {
      style |= BS_PUSHBUTTON | WS_TABSTOP;
    } else {
      cls = L"EDIT";
      ex = WS_EX_CLIENTEDGE;
      style |= ES_LEFT;
      // Multi-line without ES_AUTOHSCROLL wraps at the box's width; no
      // scroll bars.
      style |= c.multi_line ? ES_MULTILINE : ES_AUTOHSCROLL;
      if (c.read_only) style |= ES_READONLY;
      if (c.tab_index >= 0) style |= WS_TABSTOP;
    }
    // The hidden bound boxes are disabled too, so that nothing can give them
    // the focus or input.
    if (c.visible)
      style |= WS_VISIBLE;
    else
      style |= WS_DISABLED;
    HWND h = CreateWindowExW(ex, cls, widen(c.text).c_str(), style, px(c.left, dpi_), px(c.top, dpi_),
                             px(c.width, dpi_), px(c.height, dpi_), hwnd_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance_, nullptr);
    if (!h) return false;
    if (c.font) {
      fonts_.push_back(make_font(*c.font, dpi_));
      SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.back().get()), FALSE);
    } else {
      SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    }
    if (c.tab_index >= 0) tab_order_.push_back(h);
    if (c.name == "Text7") notice_ = h;
    if (c.name == "Text1") {
      // The bound box mirrors what the data view puts in its logic twin, but
      // only when the program next lets anyone look (show_bound_boxes): the
      // handlers read the twin, and a purge moves through thousands of rows,
      // each of which would otherwise cost a window call per box.
      const auto i = static_cast<size_t>(c.index);
      bound_[i] = h;
      logic_.Text1(c.index).on_show([this, i](const std::string&) { stale_[i] = true; });
    }
  }
  // Access keys are always underlined and the focus always shown, not only
  // after the user pressed Alt.
  SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL | UISF_HIDEFOCUS), 0);
  return true;
}

void MainFrame::show_bound_boxes() {
  for (size_t i = 0; i < bound_.size(); ++i)
    if (stale_[i] && bound_[i]) {
      stale_[i] = false;
      SetWindowTextW(bound_[i], widen(logic_.Text1(static_cast<int>(i)).Text()).c_str());
    }
}

void MainFrame::show() {
  show_bound_boxes();
  saved_focus_ = first_control();
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  SetForegroundWindow(hwnd_);
  if (first_control()) SetFocus(first_control());
}

void MainFrame::run(void (Marlovent::*handler)()) {
  struct Running {
    int& count;
    explicit Running(int& c) : count(c) { ++count; }
    ~Running() { --count; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  } running(running_);
  try {
    logic_.dispatch(handler);
    show_bound_boxes();
  } catch (...) {
    // dispatch reports every error of ours; this only keeps anything else
    // from unwinding through Windows' frames.
    MessageBoxW(hwnd_, L"Se produjo un error inesperado.", widen(design::kApplicationTitle).c_str(), MB_OK);
  }
}

void MainFrame::click(int id) {
  if (id == design::control("Command1").id)
    run(&Marlovent::Command1_Click);
  else if (id == design::control("Command6").id)
    run(&Marlovent::Command6_Click);
}

void MainFrame::move_focus(bool backwards) {
  if (tab_order_.empty()) return;
  const HWND focus = GetFocus();
  size_t at = tab_order_.size();
  for (size_t i = 0; i < tab_order_.size(); ++i)
    if (tab_order_[i] == focus) at = i;
  size_t next;
  if (at == tab_order_.size())
    next = backwards ? tab_order_.size() - 1 : 0;
  else
    next = backwards ? (at + tab_order_.size() - 1) % tab_order_.size() : (at + 1) % tab_order_.size();
  SetFocus(tab_order_[next]);
}

bool MainFrame::pre_translate(const MSG& msg) {
  if (!is_ours(msg.hwnd)) return false;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (msg.message == WM_KEYDOWN) {
    switch (msg.wParam) {
      case VK_TAB:
        if (ctrl) return false;
        move_focus(GetKeyState(VK_SHIFT) < 0);
        return true;
      case VK_RETURN: {
        // Neither button is a default button: Enter clicks the focused
        // button and does nothing anywhere else.
        const HWND focus = GetFocus();
        for (HWND h : tab_order_)
          if (h == focus && h != notice_) click(GetDlgCtrlID(h));
        return true;
      }
      case VK_ESCAPE:
        return true;  // there is no cancel button
      default:
        return false;
    }
  }
  if (msg.message == WM_SYSKEYDOWN && msg.wParam == 'S') {
    click(design::control("Command6").id);  // Alt+S, wherever the focus is
    return true;
  }
  return false;
}

LRESULT CALLBACK MainFrame::router(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  MainFrame* self = reinterpret_cast<MainFrame*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    self = static_cast<MainFrame*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (!self) return DefWindowProcW(hwnd, message, wp, lp);
  const LRESULT result = self->on_message(message, wp, lp);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
  }
  return result;
}

LRESULT MainFrame::on_message(UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_CREATE:
      // A window without all its controls is not made: CreateWindowExW
      // fails, and so does create().
      return create_controls() ? 0 : -1;
    case WM_COMMAND:
      // Only the buttons' clicks; IDOK and IDCANCEL, which no control has,
      // come to nothing.
      if (HIWORD(wp) == BN_CLICKED && lp != 0) click(LOWORD(wp));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        // Leaving (for a message box or another program): remember where
        // the focus was, to give it back on return.
        const HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) saved_focus_ = focus;
        return 0;
      }
      run(&Marlovent::Form_Activate);
      if (!HIWORD(wp)) SetFocus(saved_focus_ && IsWindow(saved_focus_) ? saved_focus_ : first_control());
      return 0;
    case WM_SETFOCUS:
      // The window itself never keeps the focus: it goes on to a control.
      SetFocus(saved_focus_ && IsWindow(saved_focus_) ? saved_focus_ : first_control());
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      if (reinterpret_cast<HWND>(lp) == notice_) {
        // The notice in the user's scheme: the active title bar's colour
        // behind the window-background colour.
        HDC dc = reinterpret_cast<HDC>(wp);
        SetTextColor(dc, GetSysColor(COLOR_WINDOW));
        SetBkColor(dc, GetSysColor(COLOR_ACTIVECAPTION));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_ACTIVECAPTION));
      }
      break;
    case WM_SYSCOLORCHANGE:
      if (notice_) InvalidateRect(notice_, nullptr, TRUE);
      break;
    case WM_CLOSE:
      // The close box, the system menu and Alt+F4 end the program, running
      // no handler of it. While a handler runs the window takes no input:
      // a close clicked or typed then is thrown away with the rest of the
      // queued input before the handler's message box, and a close that
      // comes as a message (the taskbar's "Close window", another program's
      // request) reaches us only once that box pumps messages. It is
      // discarded the same way, so the purge's report stays on screen.
      if (running_ > 0) return 0;
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wp, lp);
}

}  // namespace shell::win32
