// The engine of the product: data views over jet.
#pragma once

#include "jobs/engine.h"

namespace jobs {

// Opens files shared and for update with jet.
class JetEngine : public Engine {
 public:
  std::shared_ptr<Connection> open(const std::string& path) override;
};

}  // namespace jobs
