#include "jobs/workspace.h"

namespace jobs {

std::shared_ptr<Connection> Workspace::database(const std::string& path) {
  auto it = open_.find(path);
  if (it != open_.end()) return it->second;
  std::shared_ptr<Connection> connection = engine_.open(path);
  open_.emplace(path, connection);
  return connection;
}

}  // namespace jobs
