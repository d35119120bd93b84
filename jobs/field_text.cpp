#include "jobs/field_text.h"

#include "jet/database.h"

namespace jobs {

std::string field_text(const jet::Value& value) {
  return jet::field_text(value);
}

}  // namespace jobs
