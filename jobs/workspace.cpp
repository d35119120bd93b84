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

void Workspace::idle() noexcept {
  for (auto& [path, connection] : open_) {
    try {
      connection->idle();
    } catch (const std::exception&) {
      // Kept pending by the engine; the next deletion writes it again.
    }
  }
}

}  // namespace jobs
