// The error a data view raises: which view, which operation, on which record
// source, and the engine's own error when the engine refused.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "jet/error.h"

namespace jobs {

enum class ViewOperation { Refresh, MoveFirst, MoveLast, MoveNext, Read, Delete };

enum class ViewFault {
  Engine,        // the engine refused; cause() says why
  NotOpen,       // the view holds no record set (never refreshed, or its last refresh failed)
  NoCurrentRow,  // the operation needs a current row and there is none
};

class ViewError : public std::runtime_error {
 public:
  ViewError(std::string view, ViewOperation operation, std::string source, ViewFault fault,
            std::string detail, std::optional<jet::Error> cause = std::nullopt);

  const std::string& view() const noexcept { return view_; }
  ViewOperation operation() const noexcept { return operation_; }
  ViewFault fault() const noexcept { return fault_; }
  const std::string& source() const noexcept { return source_; }  // the view's record source text
  const std::string& detail() const noexcept { return detail_; }
  const std::optional<jet::Error>& cause() const noexcept { return cause_; }
  // The base table of the view's record set, when it has one ("" otherwise).
  const std::string& table() const noexcept { return table_; }
  ViewError& in_table(std::string table) {
    table_ = std::move(table);
    return *this;
  }

 private:
  std::string view_;
  ViewOperation operation_;
  std::string source_;
  ViewFault fault_;
  std::string detail_;
  std::optional<jet::Error> cause_;
  std::string table_;
};

const char* to_string(ViewOperation operation);

}  // namespace jobs
