// Table definitions (tdef pages): columns, real and logical indexes and the
// usage maps of a table, assembled across continuation pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/data/value.h"
#include "jet/storage/row_pointer.h"

namespace jet {

class Pager;

struct Column {
  std::string name;
  uint8_t type_code = 0;
  ColumnType type = ColumnType::Long;  // meaningful when is_known_type(type_code)
  uint16_t number = 0;                 // null-mask bit; orders the columns
  uint16_t var_slot = 0;
  uint16_t fixed_offset = 0;
  uint16_t length = 0;
  uint8_t flags = 0;
  uint8_t extra_flags = 0;
  uint16_t sort_order = 0;
  uint8_t sort_version = 0;  // Jet 4 text: 0 = General (legacy); Jet 3: always 0
  uint16_t code_page = 0;
  uint8_t precision = 0;
  uint8_t scale = 0;

  bool fixed() const { return flags & 0x01; }
  bool autonumber() const { return flags & 0x04; }
  bool known_type() const { return is_known_type(type_code); }
  bool operator==(const Column&) const = default;
};

struct IndexColumn {
  uint16_t column_number = 0;
  bool ascending = true;
  bool operator==(const IndexColumn&) const = default;
};

struct RealIndex {
  uint32_t number = 0;
  std::vector<IndexColumn> columns;
  RowPointer map;
  uint32_t root = 0;
  uint8_t flags = 0;
  bool unique() const { return flags & 0x01; }
  bool ignore_nulls() const { return flags & 0x02; }
  bool required() const { return flags & 0x08; }
  bool operator==(const RealIndex&) const = default;
};

struct LogicalIndex {
  std::string name;
  uint32_t number = 0;
  uint32_t real_index = 0;
  uint8_t role = 0;  // 1 referenced side, 2 foreign-key side
  int32_t other_index = -1;
  uint32_t other_table = 0;
  uint8_t cascade_update = 0;
  uint8_t cascade_delete = 0;
  uint8_t type = 0;  // 0 normal, 1 primary key, 2 foreign key
  bool primary_key() const { return type == 1; }
  bool operator==(const LogicalIndex&) const = default;
};

struct LongValueMaps {
  uint16_t column_number = 0;
  RowPointer owned;
  RowPointer free;
  bool operator==(const LongValueMaps&) const = default;
};

struct TableDef {
  std::string name;
  uint32_t page = 0;            // first tdef page: the table's id
  std::vector<uint32_t> pages;  // the whole chain, first page first
  uint32_t length = 0;
  uint32_t row_count = 0;
  uint32_t autonumber = 0;
  uint8_t table_type = 0;
  uint16_t max_cols = 0;
  uint16_t var_cols = 0;
  std::vector<Column> columns;  // ascending column number
  std::vector<RealIndex> real_indexes;
  std::vector<LogicalIndex> logical_indexes;
  std::vector<LongValueMaps> long_value_maps;
  RowPointer owned_map;
  RowPointer free_map;

  // Position in `columns` of the column with that name (case-insensitive, as
  // Jet names are), or nullopt.
  std::optional<size_t> find_column(std::string_view name) const;
  // Position in `columns` of the column with that number, or nullopt.
  std::optional<size_t> column_by_number(uint16_t number) const;
};

// Whether two definitions describe the same table laid out the same way:
// everything but the counters that inserts and deletions move (rows, the
// next autonumber). Rows read through one can be written through the other.
bool same_layout(const TableDef& a, const TableDef& b);

// Reads the tdef starting at `page`. Throws Corrupt on any inconsistency.
TableDef read_table_def(const Pager& pager, uint32_t page, std::string name);

// Whether two object names (UTF-8) are the same name: equal but for the
// case of their letters, every letter with a capital and a small form
// (name_case.cpp).
bool names_equal(std::string_view a, std::string_view b);
// The name with its capitals made small: a key under which names_equal
// names are equal.
std::string name_key(std::string_view name);

}  // namespace jet
