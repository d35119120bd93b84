// Command1_Click, the purge behind "Borrar": walks the pending jobs of the
// clients that are not active and deletes, at each of them, the job that the
// job view Data2 then shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/controls.h"
#include "jobs/data_view.h"

namespace jobs {

// Data1's selection for the purge: 59 characters, the last a blank. The
// engine compares text as Jet does, case ignored, so a client whose status
// is "a" counts as active, and a NULL status or planing never matches.
inline constexpr std::string_view kPurgeSelection =
    "select * from TrabaCLI3 where planing = 0 and clies <> 'A' ";

inline constexpr std::string_view kNothingToDelete = "No hay trabajos para borrar";
inline constexpr std::string_view kDeletedSuffix = " trabajos borrados";  // 18 characters

// The closing report: the number of job rows deleted, in decimal digits with
// no blank or sign before them, then " trabajos borrados".
std::string deleted_report(int64_t deleted);

// The handler of a click on "Borrar". A template over the controls for the
// same reason as Data1_Reposition (jobs/job_follow_up.h). It never selects
// job rows itself: every move and refresh of Data1 raises Reposition, whose
// handler has pointed Data2 at that row's pending jobs before the move
// returns. Each view's record set is asked for anew for every operation,
// since those reselections replace Data2's. Nothing is trapped: an error
// (a deletion the engine refuses above all) ends the click at that step,
// keeping the deletions made before it, with no refresh and no report.
template <class Window>
void Command1_Click(const Window& w) {
  w.Data1.SetRecordSource(Selection{std::string(kPurgeSelection)});
  w.Data1.Refresh();

  // Empty only when both flags are set; both are read, the end flag first.
  const bool at_end = w.Data1.Recordset().Eof();
  const bool at_start = w.Data1.Recordset().Bof();
  if (at_end & at_start) {
    w.MsgBox(kNothingToDelete);
    return;
  }

  w.Data1.Recordset().MoveFirst();
  w.Data1.Recordset().MoveLast();
  // The number of client-job rows to walk, read once on the last row. The
  // report does not give it: a walked row whose job view holds no job
  // deletes nothing, so the report counts the deletions instead.
  [[maybe_unused]] const int32_t row_count = w.Data1.Recordset().RecordCount();
  w.Data1.Recordset().MoveFirst();

  int64_t deleted = 0;
  while (!w.Data1.Recordset().Eof()) {
    // At most one job per walked row: Data2's current row, the first of the
    // jobs that the follow-up selected. Data2 itself is never moved.
    const bool no_job_after = w.Data2.Recordset().Eof();
    const bool no_job_before = w.Data2.Recordset().Bof();
    if (!(no_job_after & no_job_before)) {
      w.Data2.Recordset().Delete();
      ++deleted;
    }
    if (!w.Data1.Recordset().Eof()) w.Data1.Recordset().MoveNext();
  }

  // Data2 first, then Data1, whose refresh reselects Data2 again.
  w.Data2.Refresh();
  w.Data1.Refresh();
  w.MsgBox(deleted_report(deleted));
}

}  // namespace jobs
