// The window Marlovent as the program sees it: it owns its controls (the
// data views and the bound text boxes; the visible ones are the platform's)
// and has one member function per handled event.
#pragma once

#include <functional>
#include <string_view>

#include "jobs/controls.h"
#include "jobs/data_view.h"
#include "jobs/engine.h"
#include "jobs/text_box.h"
#include "jobs/workspace.h"
#include "shell/platform.h"

namespace shell {

// The handlers of the job subsystem, reached through the controls they are
// given; an empty one does nothing.
struct JobHandlers {
  std::function<void(const jobs::Controls&)> Command1_Click;
  std::function<void(const jobs::Controls&)> Data1_Reposition;
};

// The job handlers of the product.
JobHandlers product_job_handlers();

class Marlovent {
 public:
  Marlovent(Platform& platform, jobs::Engine& engine, JobHandlers handlers);
  Marlovent(const Marlovent&) = delete;
  Marlovent& operator=(const Marlovent&) = delete;

  // Handlers, named after control and event; no arguments, no state.
  void Form_Load();  // start-up (shell/startup.cpp)
  void Form_Activate();
  void Command1_Click();
  void Command6_Click();
  void Data1_Reposition();

  // How the platform calls a handler: an error that the handler does not
  // trap is reported in a message box, and the program goes on. Only
  // Command1_Click may write: write access to the database, taken by its
  // first deletion, is held until it ends or shows a message, whichever
  // comes first; then the engine ends its work (jobs::Workspace::idle). The
  // other handlers take no write access and are followed by nothing.
  void dispatch(void (Marlovent::*handler)());

 private:
  Platform& platform_;
  jobs::Workspace workspace_;
  JobHandlers handlers_;

 public:
  // The controls that the program reaches by name. The visible ones
  // (Command1, Command6, Text7) live in the platform: no handler touches them.
  jobs::TextBoxArray<3> Text1;
  jobs::DataView Data1;
  jobs::DataView Data2;

  const jobs::Controls& controls() const { return controls_; }

 private:
  jobs::Controls controls_;
};

}  // namespace shell
