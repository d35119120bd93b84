#include "jobs/job_follow_up.h"

#include "jet/database.h"
#include "jobs/client_code.h"

namespace jobs {

Selection row_job_selection(std::string_view client_code, std::string_view job_code) {
  return Selection(std::string(kRowJobSelection), {Parameter{"", client_code_value(client_code)},
                                                   Parameter{"", jet::make_text(std::string(job_code))}});
}

}  // namespace jobs
