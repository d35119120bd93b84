#include "jobs/view_error.h"

namespace jobs {

ViewError::ViewError(std::string view, ViewOperation operation, std::string source, ViewFault fault,
                     std::string detail, std::optional<jet::Error> cause)
    : std::runtime_error(view + "." + to_string(operation) + " (" + source + "): " + detail),
      view_(std::move(view)),
      operation_(operation),
      source_(std::move(source)),
      fault_(fault),
      detail_(std::move(detail)),
      cause_(std::move(cause)) {}

const char* to_string(ViewOperation operation) {
  switch (operation) {
    case ViewOperation::Refresh:
      return "Refresh";
    case ViewOperation::MoveFirst:
      return "MoveFirst";
    case ViewOperation::MoveLast:
      return "MoveLast";
    case ViewOperation::MoveNext:
      return "MoveNext";
    case ViewOperation::Read:
      return "Read";
    case ViewOperation::Delete:
      return "Delete";
  }
  return "?";
}

}  // namespace jobs
