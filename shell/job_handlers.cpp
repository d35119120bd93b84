// Wires the job subsystem's handlers into the window.
#include "shell/main_window.h"

namespace shell {

JobHandlers product_job_handlers() {
  return {};
}

}  // namespace shell
