// What a data view asks of the database engine: open a file shared and for
// update, run a record source on it, and walk and delete the rows it yields.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jet/data/value.h"

namespace jobs {

// A value handed to the engine beside a query text; it never becomes part of
// the text.
struct Parameter {
  std::string name;
  jet::Value value;
};

// An open record set. Moves never re-run the selection.
class Rows {
 public:
  virtual ~Rows() = default;
  virtual bool eof() const = 0;  // past the last row (also when empty)
  virtual bool bof() const = 0;  // before the first row (also when empty)
  virtual void move_first() = 0;
  virtual void move_last() = 0;
  virtual void move_next() = 0;
  // The rows visited so far; all of them once the last row was current.
  virtual int32_t record_count() const = 0;
  // REQUIRES: a current row. The value of the named field of it.
  virtual jet::Value field(std::string_view name) const = 0;
  // REQUIRES: a current row. Removes its base row from its table at once;
  // the position stays where it was.
  virtual void delete_current() = 0;
  // The table that the rows come from, when they come from one ("" for a
  // join or computed rows).
  virtual std::string table() const { return {}; }
};

// One open database file.
class Connection {
 public:
  virtual ~Connection() = default;
  // Runs a table name, a saved query name or a select text; throws jet::Error.
  virtual std::unique_ptr<Rows> run(std::string_view source, std::span<const Parameter> parameters) = 0;
  // The program is about to wait for its user: whatever it deleted goes to
  // stable storage and other programs may write the file again. Deletions
  // made between two such moments keep write access from one to the next.
  virtual void idle() {}
};

// Opens database files. The path is the text the program was given (UTF-8),
// used as it is.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::shared_ptr<Connection> open(const std::string& path) = 0;
};

}  // namespace jobs
