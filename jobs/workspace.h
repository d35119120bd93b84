// The open databases of the process: every data view on one file shares one
// connection, so each view sees the other's deletions at once.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "jobs/engine.h"

namespace jobs {

class Workspace {
 public:
  explicit Workspace(Engine& engine) : engine_(engine) {}
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // The connection to the file at `path`, opened on first use and kept for
  // the life of the workspace. Throws jet::Error when it cannot be opened; a
  // failed open is tried again on the next call.
  std::shared_ptr<Connection> database(const std::string& path);

  // The program is about to wait for its user after work that may have
  // written (the click on "Borrar" ends or opens a message box; no other
  // handler writes, and none calls this): every connection writes what its
  // deletions left to write, gives back write access and flushes. The
  // engine tries a failed write once more at once; a failure that reaches
  // here ended that connection's writing for good, so what it left
  // unwritten is never written later (the next start of the program puts
  // it right). idle() then throws the first failure (after trying every
  // connection), so that no report of the deletions is shown as if they had
  // reached the file; idle_quietly() only tries.
  void idle();
  void idle_quietly() noexcept;

 private:
  Engine& engine_;
  // Keyed by the path text as given: both views are always handed the same
  // text, so no spelling of one file is ever opened twice.
  std::map<std::string, std::shared_ptr<Connection>> open_;
};

}  // namespace jobs
