// jetcheck's logic: a read-only structural check of a whole database —
// pages, usage maps, row counts, long values and every index — reported as
// one line per problem.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "jet/schema/table_def.h"
#include "jet/storage/pager.h"

namespace jetcheck {

struct Report {
  // Faults that make the file inconsistent for Access or for us.
  std::vector<std::string> problems;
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
Report check(const jet::Pager& pager);

// How the check names an index in its lines: "index N (names) of table 'T'".
std::string index_name(const jet::TableDef& t, const jet::RealIndex& idx);

// Opens `path` read-only and checks it. A file that cannot be opened at all
// (not a database, truncated, protected) is reported as a single problem.
Report check_file(const std::filesystem::path& path);

}  // namespace jetcheck
