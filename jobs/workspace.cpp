#include "jobs/workspace.h"

#include <exception>

namespace jobs {

std::shared_ptr<Connection> Workspace::database(const std::string& path) {
  auto it = open_.find(path);
  if (it != open_.end()) return it->second;
  std::shared_ptr<Connection> connection = engine_.open(path);
  open_.emplace(path, connection);
  return connection;
}

void Workspace::idle() {
  std::exception_ptr first;
  for (auto& [path, connection] : open_) {
    try {
      connection->idle();
    } catch (const std::exception&) {
      // The engine already tried the failed write twice; it writes no more.
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void Workspace::idle_quietly() noexcept {
  try {
    idle();
  } catch (const std::exception&) {
    // Said by idle() where it matters; the engine writes no more.
  }
}

}  // namespace jobs
