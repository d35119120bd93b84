// Which long values use each LVAL row of a table. A sound file gives every
// LVAL row to one value; a damaged one may cross-link them (a memo pointing
// into another row's chain). A deletion frees only the LVAL rows no other
// value of the table uses, so that such damage never spreads to the rows
// that share them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "jet/schema/table_def.h"
#include "jet/storage/bytes.h"
#include "jet/storage/pager.h"

namespace jet {

class LongValueRefs {
 public:
  // One value of a live row of `table`, which uses the LVAL rows `rows`,
  // goes: returns those of them that no other value of the table uses.
  // The first call for a table counts the uses of all its live rows, once:
  // valid only while nobody else writes the file, so clear() must follow
  // whenever write access is taken again.
  std::vector<RowPointer> release(const Pager& pager, const TableDef& table,
                                  const std::vector<RowPointer>& rows);

  // Forgets every count.
  void clear() { uses_.clear(); }

 private:
  using Uses = std::unordered_map<uint64_t, uint32_t>;  // page << 8 | row -> values using it
  static Uses gather(const Pager& pager, const TableDef& table);
  std::unordered_map<uint32_t, Uses> uses_;  // by the table's tdef page
};

}  // namespace jet
