// jet::Error: the one exception type of the engine. It carries a kind, so
// callers can tell a damaged file from a busy one, and the facts (file, page,
// the names involved, who holds the file) for callers that word their own
// message; the English detail is for developers' tools.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

// One entry of the lock file that Access keeps beside a database it has
// open: the computer and the user that have it open.
struct LockHolder {
  std::string computer;
  std::string user;
  bool operator==(const LockHolder&) const = default;
};

// What an error is about, beyond its code and file. Each fact is empty when
// it does not apply.
struct ErrorFacts {
  std::string table{};                 // the table or query concerned, or the one asked for and missing
  std::string field{};                 // the field concerned, or the one asked for and missing
  std::optional<std::string> value{};  // a text that does not read as what it must be (even "")
  std::string folder{};                // the folder that refused (a read-only folder)
  std::string referring_table{};       // a refused deletion: the table whose rows refer to the row
  std::string relationship{};          // ... through this relationship
  std::vector<LockHolder> holders{};   // who has the file open, as its lock file says
  int64_t system_error = 0;            // the operating system's error number, when it gave one
  bool table_changed = false;          // another program changed `table` after its rows were read
  bool flush_failed = false;           // a flush to stable storage failed (this one or an earlier one):
                                       // nothing more is written through the open file
  bool writes_ended = false;           // nothing more is written through the open file: a flush
                                       // failed, or a write failed again when tried once more
};

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, std::string file, std::string detail, int64_t page = -1, ErrorFacts facts = {});

  ErrorCode code() const noexcept { return code_; }
  const std::string& file() const noexcept { return file_; }
  const std::string& detail() const noexcept { return detail_; }
  int64_t page() const noexcept { return page_; }  // -1 when no page applies
  const ErrorFacts& facts() const noexcept { return facts_; }

 private:
  ErrorCode code_;
  std::string file_;
  std::string detail_;
  int64_t page_;
  ErrorFacts facts_;
};

const char* to_string(ErrorCode code);

}  // namespace jet
