// The write session's hook (jet/write/write_access_hook.h) that puts right,
// before a deletion writes, what an earlier deletion of ours cut off by a
// crash or a power cut left in the tables it is about to write: the table,
// and every table its relationships reach (cascades and the checks of
// enforced ones). Each is counted first (jet/index/index_census.h), which
// costs a read of its rows and index leaves; only when a count disagrees is
// the file checked and those tables repaired, through the repair jetcheck
// --repair runs (repair.h), and no other table: a deletion writes nothing
// of a table it does not reach. What the repair refuses is refused here
// too, as Corrupt, with nothing written.
#pragma once

#include "jet/write/write_access_hook.h"

namespace jet::check {

class CrashRepair final : public WriteAccessHook {
 public:
  bool write_access_taken(TableStore& store, const TableDef& table) override;
};

}  // namespace jet::check
