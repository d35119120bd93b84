// What Jet itself puts into every new database: the definitions of the four
// system tables (catalog, permissions, queries, relationships), the catalog
// containers and the owner and permission entries of its objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/builder/design.h"
#include "jet/storage/format.h"

namespace jet {

enum class SystemTable { Objects, Aces, Queries, Relationships };

struct SystemTableDesign {
  TableDesign spec;
  std::vector<uint8_t> column_flags;  // extra flag bits per column
};

// The tdef pages Jet gives the system tables, in every database.
inline constexpr uint32_t kSystemTdefPage[4] = {2, 3, 4, 5};

SystemTableDesign system_table_design(Version v, SystemTable which);

// Catalog ids of the containers and of the database object.
inline constexpr int32_t kRootId = 0x0F000000;
inline constexpr int32_t kTablesId = 0x0F000001;
inline constexpr int32_t kDatabasesId = 0x0F000002;
inline constexpr int32_t kRelationshipsId = 0x0F000003;
inline constexpr int32_t kMSysDbId = 0x10000000;
inline constexpr uint32_t kSystemObjectFlags = 0x80000000u;

// Owner security ids, as Jet writes them when it creates a database: the
// engine's own (system objects) and the creating user's (everything else).
struct Sids {
  std::string engine;  // owner of the system objects
  std::string user;    // owner of the database and of what the user creates
  std::string group1;  // the two groups holding rights on the containers
  std::string group2;
};
Sids jet_sids(Version v);

struct AceRow {
  int32_t object;
  std::string sid;
  int32_t acm;
  bool inheritable;
};
// Permissions of the objects every database has.
std::vector<AceRow> system_aces(Version v);
// Permissions of a table or query the user creates: full rights for every
// holder of rights on the Tables container.
std::vector<AceRow> object_aces(Version v, int32_t object);

}  // namespace jet
