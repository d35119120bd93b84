// The screen's device context, given back when it goes.
#pragma once

#include <windows.h>

namespace shell::win32 {

class ScreenDC {
 public:
  ScreenDC() : dc_(GetDC(nullptr)) {}
  ~ScreenDC() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;

  // nullptr when the system gave none.
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace shell::win32
