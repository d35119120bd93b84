// A read-only structural check of a whole database — pages, usage maps, row
// counts, long values and every index — reported as typed problems, each
// with a line for people. What jetcheck prints and what the repair works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jet/rows/table_scan.h"
#include "jet/schema/table_def.h"
#include "jet/storage/pager.h"

namespace jet::check {

enum class ProblemKind {
  FileUnreadable,     // the file cannot be opened at all
  Unreadable,         // a structure (page, definition, map, tree) does not decode
  PageShared,         // a page belongs to two structures
  PageMarkedFree,     // a page in use is marked free in the global usage map
  UsageMap,           // a usage map lists a page it should not, or misses one it should list
  RowCount,           // a table's definition counts other than its live rows
  OverflowShared,     // two rows overflow into the same row
  LongValue,          // a long value broken, deleted, shared or on a page its map does not list
  IndexTree,          // an index tree's shape: free bytes, leaf links, depths, node entries
  EntryOrder,         // an entry not above the one before it
  EntryToMissingRow,  // an entry pointing at a deleted or missing row
  EntryDoubled,       // a row with more than one entry in one index
  RowWithoutEntry,    // a live row that its index does not list
  UniqueKeyRepeated,  // two entries with one key in a unique index
  // An entry whose key is not our encoding of its row's values and which,
  // keyed by that encoding, would not sort where it stands: the row's key
  // columns are not what the entry was made from.
  KeyDisagrees,
};

// The structure a problem is in: a table by name (empty for the file as a
// whole) and, within it, an index by number (-1 for none).
struct Place {
  std::string table;
  int index = -1;
  bool is_index() const { return index >= 0; }
  bool operator==(const Place&) const = default;
};

struct Problem {
  ProblemKind kind = ProblemKind::Unreadable;
  Place where;
  std::optional<uint32_t> page;  // the page it is on, when one page says it
  std::optional<RowId> row;      // the data row it is about
  // PageShared: the other structure holding the page.
  std::optional<Place> other;
  std::string message;  // one line for people, naming the structure
  // RowWithoutEntry: the leaves between which the row's entry belongs (one,
  // or the two on either side of a page boundary), when its key can be
  // made: the pages a deletion of that row wrote.
  std::vector<uint32_t> leaves{};
  // RowCount: the count the definition holds, the live rows, and the slots
  // its data pages hold flagged deleted.
  uint64_t counted = 0, live_rows = 0, deleted_rows = 0;
};

// An entry whose key bytes are not our encoding of its row's values while
// it points at that row and sorts where our encoding would put it: a key in
// a sort order we encode differently (Access's, for some characters), not
// damage. The stored key is what a rebuild of the index keeps.
struct Note {
  Place where;
  uint32_t page = 0;  // the leaf holding the entry
  RowId row;
  std::vector<uint8_t> key;  // the stored key
  std::string message;       // names the value
};

struct Report {
  // Faults that make the file inconsistent for Access or for us.
  std::vector<Problem> problems;
  // Keys we encode differently that are where they should be.
  std::vector<Note> notes;
  // Oddities that Access itself leaves behind (a system table's stale row
  // count, keys in a sort order we cannot encode); they do not fail a check.
  std::vector<std::string> warnings;
  // What was looked at, for the summary line.
  size_t tables = 0, indexes = 0, rows = 0, index_entries = 0, pages = 0;

  bool ok() const { return problems.empty(); }
};

// Checks the database behind `pager`. Never throws for faults of the file:
// a structure that cannot be read becomes a problem, and the check goes on
// with the rest.
Report check(const Pager& pager);

// How the check names an index in its lines: "index N (names) of table 'T'".
std::string index_name(const TableDef& t, const RealIndex& idx);

// Opens `path` read-only and checks it. A file that cannot be opened at all
// (not a database, truncated, protected) is reported as a single problem.
Report check_file(const std::filesystem::path& path);

}  // namespace jet::check
