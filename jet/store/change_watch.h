// Notices that another program changed the database file since we last
// looked, cheaply enough to ask before every query: the file's length and
// last write time; on Windows, and for files without a write time, also the
// header bytes of the table definitions in use (which hold the row count
// every insert and delete changes), since NTFS may not move the write time
// for each write made through a handle that stays open, as Access keeps it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "jet/storage/file.h"
#include "jet/storage/pager.h"

namespace jet {

class ChangeWatch {
 public:
  // True when the file may hold changes we did not make since the last
  // call (or since note_own_write()). The first call compares with the
  // state at construction.
  //
  // A write time can only tell states apart that are further apart than
  // the clock's step: a write right after we looked may leave it as it was.
  // So a state whose write time was still that close to the moment we
  // looked is not trusted: the next check reports a change once, and looks
  // again (the same rule git uses for its index).
  bool check(const Pager& pager);

  // Our own writes (deletions) changed the file: take its state as known.
  void note_own_write(const Pager& pager);

  // Watch the definition header of this table too (tdef page number); a
  // no-op where the write time moves with every write (POSIX files).
  void watch_table(const Pager& pager, uint32_t tdef_page);
  void forget_tables() { tables_.clear(); }

  explicit ChangeWatch(const Pager& pager);

 private:
  void record(const Pager& pager, bool trusted);
  std::string tdef_header(const Pager& pager, uint32_t page) const;

  FileStamp stamp_;
  bool racy_ = false;
  bool watch_tables_ = false;
  std::map<uint32_t, std::string> tables_;  // tdef page -> header bytes
};

}  // namespace jet
