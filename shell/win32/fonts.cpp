#include "shell/win32/fonts.h"

#include <array>

#include "shell/win32/screen_dc.h"
#include "shell/win32/utf.h"

namespace shell::win32 {
namespace {

int CALLBACK found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM seen) {
  *reinterpret_cast<bool*>(seen) = true;
  return 0;
}

bool installed(const std::wstring& face) {
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  face.copy(lf.lfFaceName, LF_FACESIZE - 1);
  bool seen = false;
  const ScreenDC dc;
  if (!dc.get()) return false;
  EnumFontFamiliesExW(dc.get(), &lf, found, reinterpret_cast<LPARAM>(&seen), 0);
  return seen;
}

}  // namespace

std::wstring available_face(std::string_view wanted) {
  const std::wstring face = widen(wanted);
  if (installed(face)) return face;
  // Faces drawn to Tahoma's metrics, then the usual sans-serif faces.
  static const std::array<const wchar_t*, 4> stand_ins = {L"Wine Tahoma", L"DejaVu Sans",
                                                          L"Microsoft Sans Serif", L"Arial"};
  for (const wchar_t* s : stand_ins)
    if (installed(s)) return s;
  return face;  // the font mapper picks the closest
}

Font make_font(const design::Font& font, int dpi) {
  const std::wstring face = available_face(font.face);
  return Font(CreateFontW(-design::points_to_pixels(font.centipoints, dpi), 0, 0, 0, font.weight, FALSE,
                          FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face.c_str()));
}

}  // namespace shell::win32
