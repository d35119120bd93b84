// The query engine of one open database: prepares statements (keeping the
// last ones), evaluates record sources, keeps the lookup hashes of tables,
// and notices when another program changed the file.
#pragma once

#include <memory>
#include <string_view>

#include "jet/query/params.h"

namespace jet {
class Database;
}

namespace jet::query {

class Engine {
 public:
  explicit Engine(Database& db);
  ~Engine();

 private:
  Database* db_;
};

}  // namespace jet::query
