// Jet's own limits on a query, and what this engine bounds where Jet's
// exact figure is not documented: a statement past them is refused before
// it runs, and a value or an evaluation that would outgrow them stops with
// a clear error rather than exhausting the stack or the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jet/error.h"

namespace jet::query::limits {

// Jet's documented limits.
inline constexpr size_t kStatementChars = 64000;  // characters of an SQL statement (about)
inline constexpr size_t kOutputColumns = 255;     // fields of a record set
inline constexpr size_t kAnds = 99;               // ANDs in a WHERE or HAVING
inline constexpr size_t kSources = 32;            // tables in a query
inline constexpr size_t kTextChars = 65535;       // characters of a memo

// Ours, where Jet gives no figure; far beyond any real query.
inline constexpr size_t kOrs = 1000;                   // ORs in a WHERE or HAVING
inline constexpr size_t kHeldBytes = size_t{1} << 30;  // values one evaluation holds at once
inline constexpr uint64_t kRowsMet = 1'000'000'000;    // rows one evaluation reads and pairs it tries

[[noreturn]] inline void exceeded(const std::string& what) {
  throw Error(ErrorCode::InvalidArgument, "", "the query goes beyond Jet's limits: " + what);
}

// A text computed by a query is at most a memo's size. `s` is UTF-8: its
// characters are counted only when its bytes could exceed the limit.
inline void check_text_size(std::string_view s) {
  if (s.size() <= kTextChars) return;
  size_t chars = 0;
  for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars > kTextChars) exceeded("a text of more than 65,535 characters (a memo's size)");
}

// A statement of at most about 64,000 characters (UTF-8 here).
inline void check_statement(std::string_view sql) {
  if (sql.size() <= kStatementChars) return;
  size_t chars = 0;
  for (char c : sql) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars > kStatementChars)
    exceeded("a statement of " + std::to_string(chars) + " characters; Jet takes at most 64,000");
}

}  // namespace jet::query::limits
