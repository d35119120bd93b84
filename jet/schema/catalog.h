// The catalog (MSysObjects, whose definition is always on page 2): every
// table, query, container and relationship of the database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

enum class ObjectType : int16_t {
  Table = 1,
  Database = 2,
  Container = 3,
  LinkedOdbc = 4,
  Query = 5,
  LinkedJet = 6,
  Relationship = 8,
};

struct CatalogEntry {
  int32_t id = 0;
  int32_t parent_id = 0;
  std::string name;
  int16_t type = 0;
  uint32_t flags = 0;

  bool is_system() const { return (flags & 0x80000002u) != 0; }
};

struct Catalog {
  std::vector<CatalogEntry> objects;
  int32_t tables_container = 0;  // Id of the "Tables" container

  // Local tables that are not system tables, sorted by name (code point order).
  std::vector<const CatalogEntry*> user_tables() const;
  // Every object of the "Tables" container of the given type.
  std::vector<const CatalogEntry*> of_type(ObjectType type) const;
  // The object of the "Tables" container with that name (case-insensitive).
  const CatalogEntry* find(std::string_view name) const;
};

inline constexpr uint32_t kCatalogTdefPage = 2;

}  // namespace jet
