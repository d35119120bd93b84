// The repair: puts right exactly the states that a deletion cut off by a
// crash or a power cut can leave (a row count, an index that no longer lists
// exactly the live rows or whose pages do not decode, long values no live
// row points at), and refuses anything else with the file unchanged. It
// works on the checker's typed problems; rows, page 0 and the file's format
// are never touched, and an index is rebuilt only for structural damage,
// keeping the stored key of every row whose entry stands where it should.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jet/check/checker.h"
#include "jet/storage/file.h"

namespace jet::check {

enum class RepairStatus {
  Clean,     // nothing to put right; nothing written
  Repaired,  // put right; the check finds nothing now
  Refused,   // damage a crash cannot leave, or a repair that would not hold; nothing written
};

struct RepairResult {
  RepairStatus status = RepairStatus::Clean;
  std::string message;            // why it was refused
  std::vector<std::string> done;  // one line per thing put right
};

// True for a problem of `report` that a deletion of ours cut off by a crash
// or a power cut can leave: anything in an index's structure (a torn index
// page damages only its index), a table's row count, an index page freed
// while its tree still held it. A key that disagrees with its row's values
// only on an index page that the cut-off deletion tore, as the page shows
// (see crash_damage in repair.cpp): no deletion changes a row's bytes.
// A table's row count is crash damage when it stands above the live rows
// by no more than the slots its data pages hold flagged deleted: a
// deletion flags its rows deleted before it lowers the count, so one cut
// off between the two leaves exactly that.
bool crash_damage(const Problem& problem, const Report& report);

// A table's row count that no cut-off deletion leaves: below the live rows
// (rows added and the count not written after them, as Access leaves it:
// one Access-made file counts 8 of its 9 rows, and a count of 0 is known
// after Access ended uncleanly), or above them by more than the rows a
// deletion could have taken. It is not crash damage, yet nothing rests on
// it (every reader counts the rows), so the repair sets it to the live
// rows too, as a compaction does, and says it was left stale.
bool stale_count(const Problem& problem);

// Repairs the database behind `pager`, whose file's write access the caller
// holds (so nobody else writes between the check and the writes), through
// the same barriers as a deletion: the indexes, a flush, the long values, a
// flush, the row counts, a flush.
RepairResult repair_held(jet::Pager& pager);
// The same for the tables named in `tables` alone (the tables a deletion is
// about to write): what is wrong elsewhere is neither put right nor
// refused, and left as it was; a fault of the file as a whole (its global
// usage map, its catalog) is within every reach.
RepairResult repair_held(jet::Pager& pager, const std::set<std::string>& tables);

// Repairs the database in `file`. Write access is taken before anything is
// read and held until the repair is written, so no other writer changes
// the file between the check and the writes.
RepairResult repair(std::unique_ptr<File> file);
// The same for a database file on disk.
RepairResult repair_file(const std::filesystem::path& path);
// The same for a database held in memory (tests).
RepairResult repair_bytes(std::vector<uint8_t>& bytes);

}  // namespace jet::check
