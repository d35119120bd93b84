#include "shell/main_window.h"

#include <exception>

#include "jobs/schema.h"
#include "shell/untrapped_error.h"

namespace shell {

Marlovent::Marlovent(Platform& platform, jobs::Engine& engine, JobHandlers handlers)
    : platform_(platform),
      workspace_(engine),
      handlers_(std::move(handlers)),
      Data1("Data1", workspace_, std::string(jobs::schema::kTrabaCLI3)),
      Data2("Data2", workspace_, std::string(jobs::schema::kTrabajos)),
      controls_{Data1, Data2, Text1, [this](std::string_view text) {
                  // The box waits for the user: nobody may be kept out meanwhile.
                  // When what the handler deleted cannot be written, that
                  // failure is shown instead of the box (it reports what
                  // the file does not hold).
                  workspace_.idle();
                  platform_.MsgBox(text);
                }} {
  Data1.Bind(Text1(0), std::string(jobs::schema::kCLICOD));
  Data1.Bind(Text1(1), std::string(jobs::schema::kCodtra));
  Data1.Bind(Text1(2), std::string(jobs::schema::kPlaning));
  Data1.OnReposition([this] { Data1_Reposition(); });
}

// Runs when the window becomes the active window; start-up is not repeated
// and nothing is refreshed.
void Marlovent::Form_Activate() {}

void Marlovent::Command1_Click() {
  if (handlers_.Command1_Click) handlers_.Command1_Click(controls_);
}

// Ends the program at once, without a question: every deletion has already
// taken effect and the bound text boxes take no input, so nothing is pending.
void Marlovent::Command6_Click() {
  platform_.End();
}

void Marlovent::Data1_Reposition() {
  if (handlers_.Data1_Reposition) handlers_.Data1_Reposition(controls_);
}

void Marlovent::dispatch(void (Marlovent::*handler)()) {
  // Only the click on "Borrar" may change data. After it, whichever way it
  // ends, the program waits for its user: what it deleted goes to disk,
  // write access goes back so that others may write the file again, and,
  // when it deleted nothing, a table that its lookups found damaged by a
  // cut-off purge is repaired. No other handler writes, so none is followed
  // by any of this: start-up, activation and the exit leave the file as
  // they found it.
  const bool may_write = handler == &Marlovent::Command1_Click;
  struct Idle {
    jobs::Workspace* workspace;
    ~Idle() {
      if (workspace) workspace->idle_quietly();
    }
  };
  try {
    Idle idle{may_write ? &workspace_ : nullptr};
    (this->*handler)();
    if (may_write) workspace_.idle();  // a failure to write the handler's deletions is said
  } catch (const std::exception& e) {
    // What the handler already did stays done: deletions took effect when
    // they were made, and nothing is rolled back.
    platform_.MsgBox(untrapped_error_text(e));
  }
}

}  // namespace shell
