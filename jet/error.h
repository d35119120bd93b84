// jet::Error: the one exception type of the engine. It carries a kind, so
// callers can tell a damaged file from a busy one, and the facts (file, page).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace jet {

enum class ErrorCode {
  NotFound,         // a table, column or query that does not exist
  Corrupt,          // a structure of the file fails validation
  NotSupported,     // a valid file of a kind we do not handle (ACE, encrypted, ...)
  InvalidArgument,  // the caller asked for something malformed
  Io,               // the operating system refused a read, write or open
  Locked,           // somebody else holds the file
  ReadOnly,         // the file cannot be written
  NoCurrentRow,     // a record set has no current row (before the first, past the last, deleted)
  RowDeleted,       // another program deleted the row meanwhile: the record set has no current row any more
};

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, std::string file, std::string detail, int64_t page = -1);

  ErrorCode code() const noexcept { return code_; }
  const std::string& file() const noexcept { return file_; }
  const std::string& detail() const noexcept { return detail_; }
  int64_t page() const noexcept { return page_; }  // -1 when no page applies

 private:
  ErrorCode code_;
  std::string file_;
  std::string detail_;
  int64_t page_;
};

const char* to_string(ErrorCode code);

}  // namespace jet
