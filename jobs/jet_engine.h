// The engine of the product: data views over jet.
#pragma once

#include <filesystem>
#include <memory>

#include "jobs/engine.h"

namespace jet {
class Database;
}

namespace jobs {

// Opens files shared and for update with jet.
class JetEngine : public Engine {
 public:
  std::shared_ptr<Connection> open(const std::string& path) override;

 protected:
  // The database at the path of this system; a test may put its own file
  // under the engine.
  virtual std::unique_ptr<jet::Database> open_database(const std::filesystem::path& path);
};

}  // namespace jobs
