// Data1_Reposition: the job view Data2 follows the current row of Data1,
// selecting the pending jobs that carry that row's client code and job code.
#pragma once

#include <string>
#include <string_view>

#include "jobs/controls.h"
#include "jobs/data_view.h"

namespace jobs {

// What Data2 selects when Data1 holds no rows or its row shows no client
// code: a pair of codes that no job carries, so the view is open on trabajos
// with no rows. 93 characters, the last a blank.
inline constexpr std::string_view kEmptyJobSelection =
    "select * from trabajos where planing = 0 and codcli = 99999999999999999 and codtra = 'dsdfd' ";

// The pending jobs of one client code and job code. Both codes are handed to
// the engine as values for the `?`, never as part of the text.
inline constexpr std::string_view kRowJobSelection =
    "select * from trabajos where planing = 0 and codcli = ? and codtra = ?";

// The row job selection for the texts of Text1(0) and Text1(1): the client
// code as a number (jobs/client_code.h; throws jet::Error when the text is
// not one), the job code as the text it is.
Selection row_job_selection(std::string_view client_code, std::string_view job_code);

// The handler of Data1's Reposition. Written over the controls as a
// template so that a test can hand it controls that record every step; the
// program hands it jobs::Controls. Each step below is one operation, in
// this order, and any of them may raise: the handler traps nothing, so an
// error ends it at that step.
template <class Window>
void Data1_Reposition(const Window& w) {
  // Both flags are read, the end flag first, and combined bit by bit: only
  // a view with no rows at all has both set.
  const bool at_end = w.Data1.Recordset().Eof();
  const bool at_start = w.Data1.Recordset().Bof();
  Selection selection{std::string(kEmptyJobSelection)};
  if (!(at_end & at_start)) {
    // Nothing is trimmed: a client code of blanks is no empty text.
    if (w.Text1(0).Text() != "") {
      const std::string client_code = w.Text1(0).Text();
      const std::string job_code = w.Text1(1).Text();
      selection = row_job_selection(client_code, job_code);
    }
  }
  w.Data2.SetRecordSource(std::move(selection));
  w.Data2.Refresh();
}

}  // namespace jobs
