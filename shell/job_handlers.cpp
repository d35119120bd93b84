// Wires the job subsystem's handlers into the window.
#include "jobs/job_follow_up.h"
#include "jobs/purge.h"
#include "shell/main_window.h"

namespace shell {

JobHandlers product_job_handlers() {
  JobHandlers h;
  h.Command1_Click = [](const jobs::Controls& c) { jobs::Command1_Click(c); };
  h.Data1_Reposition = [](const jobs::Controls& c) { jobs::Data1_Reposition(c); };
  return h;
}

}  // namespace shell
