// What the window hands the job handlers: its data views, its bound text
// boxes and its message box, by reference, so that jobs knows no window.
#pragma once

#include <functional>
#include <string_view>

#include "jobs/data_view.h"
#include "jobs/text_box.h"

namespace jobs {

struct Controls {
  DataView& Data1;         // client-job view, record source "TrabaCLI3"
  DataView& Data2;         // job view, record source "trabajos"
  TextBoxArray<3>& Text1;  // CLICOD, codtra and planing of the current row of Data1
  // The modal message box: OK only, no icon, under the application's title.
  std::function<void(std::string_view)> MsgBox;
};

}  // namespace jobs
