/*
 * Turns a row's values into index key bytes, column by column in the index's order, and tells
 * whether a row is null throughout the index and whether a column's type can be keyed.
 */
#include "jet/write/index_key.h"

#include "jet/error.h"
#include "jet/index/key_encoding.h"

namespace jet {

void build_index_key(const Header& header, const TableDef& table, const RealIndex& index,
                     std::span<const Value> row, std::vector<uint8_t>& out) {
  out.clear();
  for (const IndexColumn& ic : index.columns) {
    auto pos = table.column_by_number(ic.column_number);
    // Column numbers are not positions: the lookup gives the place in table.columns, which row
    // shares. A throw here leaves the keys of earlier columns in out.
    if (!pos || *pos >= row.size())
      throw Error(ErrorCode::InvalidArgument, "",
                  "index column " + std::to_string(ic.column_number) + " is not in the row");
    append_column_key(out, header, table.columns[*pos], ic.ascending, row[*pos]);
  }
}

bool index_key_all_null(const TableDef& table, const RealIndex& index, std::span<const Value> row) {
  for (const IndexColumn& ic : index.columns) {
    auto pos = table.column_by_number(ic.column_number);
    if (!pos || *pos >= row.size()) return false;
    // A Boolean counts as a value even when flagged null, so one in the index makes the answer
    // false.
    if (!row[*pos].null || table.columns[*pos].type == ColumnType::Boolean) return false;
  }
  return true;
}

bool index_key_supported(const Column& column) {
  switch (column.type) {
    case ColumnType::Boolean:
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Guid:
    case ColumnType::Binary:
    case ColumnType::Text:
      return true;
    default:
      return false;
  }
}

}  // namespace jet
