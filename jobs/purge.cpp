/*
 * Builds the closing report; zero deletions give "0 trabajos borrados".
 */
#include "jobs/purge.h"

namespace jobs {

std::string deleted_report(int64_t deleted) {
  return std::to_string(deleted) + std::string(kDeletedSuffix);
}

}  // namespace jobs
