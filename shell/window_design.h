// The window Marlovent as designed: its title, size and eight controls with
// their places in twips, texts (UTF-8), fonts and keyboard order. The
// platforms build the window from this table and nothing else.
#pragma once

#include <array>
#include <stdexcept>
#include <string_view>

namespace shell::design {

inline constexpr std::string_view kApplicationTitle = "Marlovent";
// Two blanks between "Clientes" and "que".
inline constexpr std::string_view kTitle = "Borra Trabajos pendientes de Clientes  que no estan en activo";
inline constexpr int kClientWidth = 7125;  // twips
inline constexpr int kClientHeight = 1590;
inline constexpr int kTwipsPerInch = 1440;

inline constexpr std::string_view kNotice =
    "Esta opci\u00f3n permite borrar los trabajos pendientes de todos los clientes que no esten en el "
    "fichero "
    "de clientes activos. Recuerde hacer ua copia de seguridad antes de realizar esta opci\u00f3n\r\n";

enum class Kind { CommandButton, TextBox, DataView };

struct Font {
  std::string_view face;
  int centipoints;  // size in hundredths of a point: 975 is 9.75 pt
  int weight;       // 700: bold
};
inline constexpr Font kBorrarFont{"Tahoma", 975, 700};
inline constexpr Font kSalirFont{"Tahoma", 900, 700};
inline constexpr Font kNoticeFont{"Tahoma", 825, 700};

struct Control {
  std::string_view name;
  int index;  // place in its control array, -1 for a single control
  Kind kind;
  int id;                        // the platform's control id; 0 for controls without a window
  int left, top, width, height;  // twips, from the client area's top left
  std::string_view text;         // caption or content
  const Font* font;              // nullptr: the platform's default
  int tab_index;                 // keyboard order; -1: takes no focus
  bool visible;
  bool multi_line;
  bool read_only;
};

// The visible controls first, in keyboard order; the platform creates them in
// this order.
inline constexpr std::array<Control, 8> kControls = {{
    {"Command1", -1, Kind::CommandButton, 101, 75, 975, 1440, 510, "Borrar", &kBorrarFont, 0, true, false,
     false},
    {"Command6", -1, Kind::CommandButton, 106, 5415, 975, 1515, 525, "&Salir", &kSalirFont, 1, true, false,
     false},
    {"Text7", -1, Kind::TextBox, 107, 75, 105, 6900, 795, kNotice, &kNoticeFont, 2, true, true, true},
    {"Text1", 0, Kind::TextBox, 110, 8145, 1080, 1245, 390, "", nullptr, -1, false, false, false},
    {"Text1", 1, Kind::TextBox, 111, 9495, 1065, 1245, 390, "", nullptr, -1, false, false, false},
    {"Text1", 2, Kind::TextBox, 112, 10875, 1065, 1245, 390, "", nullptr, -1, false, false, false},
    {"Data1", -1, Kind::DataView, 0, 1770, 1080, 1140, 345, "", nullptr, -1, false, false, false},
    {"Data2", -1, Kind::DataView, 0, 3330, 1080, 1140, 345, "", nullptr, -1, false, false, false},
}};

inline constexpr const Control& control(std::string_view name, int index = -1) {
  for (const Control& c : kControls)
    if (c.name == name && c.index == index) return c;
  throw std::out_of_range("no such control");
}

// Twips to pixels at `dpi` dots per inch, to the nearest pixel (at 96 dpi
// every design value is a whole number of pixels).
inline constexpr int twips_to_pixels(int twips, int dpi) {
  const long long scaled = static_cast<long long>(twips) * dpi;
  return static_cast<int>(scaled >= 0 ? (scaled + kTwipsPerInch / 2) / kTwipsPerInch
                                      : -((-scaled + kTwipsPerInch / 2) / kTwipsPerInch));
}

// A font size in hundredths of a point as a pixel height at `dpi`.
inline constexpr int points_to_pixels(int centipoints, int dpi) {
  return static_cast<int>((static_cast<long long>(centipoints) * dpi + 3600) / 7200);
}

}  // namespace shell::design
