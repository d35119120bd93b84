#include "jet/error.h"

namespace jet {
namespace {

std::string compose(const std::string& file, const std::string& detail, int64_t page) {
  std::string s = file.empty() ? std::string("(database)") : file;
  if (page >= 0) s += ": page " + std::to_string(page);
  s += ": ";
  s += detail;
  return s;
}

}  // namespace

Error::Error(ErrorCode code, std::string file, std::string detail, int64_t page, ErrorFacts facts)
    : std::runtime_error(compose(file, detail, page)),
      code_(code),
      file_(std::move(file)),
      detail_(std::move(detail)),
      page_(page),
      facts_(std::move(facts)) {}

const char* to_string(ErrorCode code) {
  switch (code) {
    case ErrorCode::NotFound:
      return "not found";
    case ErrorCode::Corrupt:
      return "corrupt";
    case ErrorCode::NotSupported:
      return "not supported";
    case ErrorCode::InvalidArgument:
      return "invalid argument";
    case ErrorCode::Io:
      return "i/o error";
    case ErrorCode::Locked:
      return "locked";
    case ErrorCode::ReadOnly:
      return "read-only";
    case ErrorCode::NoCurrentRow:
      return "no current row";
    case ErrorCode::RowDeleted:
      return "row deleted by another program";
  }
  return "error";
}

}  // namespace jet
