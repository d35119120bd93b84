// The window's fonts: the designed face where it is installed, else the
// first installed of a few faces with Tahoma's metrics.
#pragma once

#include <windows.h>

#include <string>

#include "shell/window_design.h"

namespace shell::win32 {

// An owned font handle.
class Font {
 public:
  Font() = default;
  explicit Font(HFONT h) : h_(h) {}
  Font(Font&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Font& operator=(Font&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font() {
    if (h_) DeleteObject(h_);
  }
  HFONT get() const { return h_; }

 private:
  HFONT h_ = nullptr;
};

// The installed face to use for `wanted`.
std::wstring available_face(std::string_view wanted);

// The design font at `dpi`: bold Tahoma (or its stand-in), Western charset.
Font make_font(const design::Font& font, int dpi);

}  // namespace shell::win32
