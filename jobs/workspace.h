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

  // The program is about to wait for its user (a handler ends, a message
  // box opens): every connection gives back write access and flushes. A
  // failure here leaves a deletion pending in its connection, which keeps
  // write access and completes it on its next deletion; nothing is lost.
  void idle() noexcept;

 private:
  Engine& engine_;
  // Keyed by the path text as given: both views are always handed the same
  // text, so no spelling of one file is ever opened twice.
  std::map<std::string, std::shared_ptr<Connection>> open_;
};

}  // namespace jobs
