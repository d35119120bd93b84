// From a table's description to its definition: checks the description and
// numbers the columns, places fixed columns in the fixed area and variable
// ones in offset slots, and derives the real and logical indexes, the way
// Access lays out a new table.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "jet/builder/design.h"
#include "jet/schema/table_def.h"
#include "jet/storage/format.h"

namespace jet {

// Table types in the tdef.
inline constexpr uint8_t kUserTable = 0x4E;    // 'N'
inline constexpr uint8_t kSystemTable = 0x53;  // 'S'

// Lays out `spec` as the table whose first tdef page is `page`.
// `column_flags`, when not empty, holds extra flag bits per column (system
// tables carry some). Throws InvalidArgument for a bad description and
// NotSupported for an index the engine cannot key. The usage-map pointers
// are left empty.
TableDef lay_out_table(const Format& f, const TableDesign& spec, uint32_t page, uint8_t table_type,
                       std::span<const uint8_t> column_flags = {});

// Jet object names: 1..64 characters, no leading blank, none of . ! ` [ ]
// and no control characters. Throws InvalidArgument; `what` says what is
// named ("table", "query", ...).
void check_object_name(const std::string& name, const char* what);

// Index flags of a real index as stored (Jet 4 adds 0x80 to every index).
uint8_t real_index_flags(const Format& f, bool unique, bool ignore_nulls, bool required);

}  // namespace jet
