// What runs each time the write session takes write access for a deletion,
// before anything is written: the facade hands the session one that puts
// right what an earlier deletion of ours, cut off by a crash or a power
// cut, left in the tables about to be written (jet/check/crash_repair.h).
// Declared here so that the session, below the check, can call it.
#pragma once

namespace jet {

class TableStore;
struct TableDef;

class WriteAccessHook {
 public:
  virtual ~WriteAccessHook() = default;
  // Write access to the store's file is held and its cached pages are
  // forgotten; rows of `table` are about to be deleted. Returns whether it
  // wrote to the file (every write through the pager, flushed). Throws
  // jet::Error to refuse the deletion, having written nothing.
  virtual bool write_access_taken(TableStore& store, const TableDef& table) = 0;
};

}  // namespace jet
