// Relationships between tables (MSysRelationships): which columns of a
// referencing table point at which columns of a referenced one, and whether
// Jet enforces the link and cascades deletions along it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

struct Relationship {
  std::string name;
  uint32_t grbit = 0;
  std::string referencing_table;  // holds the foreign key
  std::vector<std::string> referencing_columns;
  std::string referenced_table;  // the "one" side
  std::vector<std::string> referenced_columns;

  bool enforced() const { return !(grbit & 0x2); }
  bool cascade_delete() const { return grbit & 0x1000; }
};

}  // namespace jet
