#include "jet/write/index_key.h"

#include <cstring>

#include "jet/error.h"

namespace jet {
namespace {

void put_be(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_signed(std::vector<uint8_t>& out, int64_t v, int bytes) {
  put_be(out, static_cast<uint64_t>(v) ^ (uint64_t{1} << (8 * bytes - 1)), bytes);
}

void put_float_bits(std::vector<uint8_t>& out, uint64_t bits, int bytes) {
  const uint64_t sign = uint64_t{1} << (8 * bytes - 1);
  const uint64_t mask = bytes == 8 ? ~uint64_t{0} : (sign << 1) - 1;
  put_be(out, (bits & sign) ? (~bits & mask) : (bits | sign), bytes);
}

void put_groups(std::vector<uint8_t>& out, const std::string& data) {
  for (size_t pos = 0; pos < data.size(); pos += 8) {
    const size_t n = std::min<size_t>(8, data.size() - pos);
    for (size_t i = 0; i < 8; ++i) out.push_back(i < n ? static_cast<uint8_t>(data[pos + i]) : 0);
    out.push_back(pos + 8 < data.size() ? 9 : static_cast<uint8_t>(n));
  }
}

void append_column(std::vector<uint8_t>& out, const Column& col, bool ascending, const Value& v) {
  if (v.null && col.type != ColumnType::Boolean) {
    out.push_back(ascending ? 0x00 : 0xFF);
    return;
  }
  out.push_back(ascending ? 0x7F : 0x80);
  const size_t start = out.size();
  switch (col.type) {
    case ColumnType::Boolean:
      out.push_back(v.i ? 0x00 : 0xFF);
      break;
    case ColumnType::Byte:
      out.push_back(static_cast<uint8_t>(v.i));
      break;
    case ColumnType::Integer:
      put_signed(out, v.i, 2);
      break;
    case ColumnType::Long:
      put_signed(out, v.i, 4);
      break;
    case ColumnType::Currency:
      put_signed(out, v.i, 8);
      break;
    case ColumnType::Single: {
      const float f = static_cast<float>(v.d);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      put_float_bits(out, bits, 4);
      break;
    }
    case ColumnType::Double:
    case ColumnType::DateTime: {
      uint64_t bits;
      std::memcpy(&bits, &v.d, sizeof bits);
      put_float_bits(out, bits, 8);
      break;
    }
    case ColumnType::Guid:
    case ColumnType::Binary:
      put_groups(out, v.s);
      break;
    default:
      throw Error(ErrorCode::NotSupported, "",
                  "index keys for column '" + col.name + "' of type " + type_name(col.type) +
                      " are not available yet");
  }
  if (!ascending)
    for (size_t i = start; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~out[i]);
}

}  // namespace

void build_index_key(const Header&, const TableDef& table, const RealIndex& index, std::span<const Value> row,
                     std::vector<uint8_t>& out) {
  out.clear();
  for (const IndexColumn& ic : index.columns) {
    auto pos = table.column_by_number(ic.column_number);
    if (!pos || *pos >= row.size())
      throw Error(ErrorCode::InvalidArgument, "",
                  "index column " + std::to_string(ic.column_number) + " is not in the row");
    append_column(out, table.columns[*pos], ic.ascending, row[*pos]);
  }
}

bool index_key_all_null(const TableDef& table, const RealIndex& index, std::span<const Value> row) {
  for (const IndexColumn& ic : index.columns) {
    auto pos = table.column_by_number(ic.column_number);
    if (!pos || *pos >= row.size()) return false;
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
      return true;
    default:
      return false;
  }
}

}  // namespace jet
