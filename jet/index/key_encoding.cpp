#include "jet/index/key_encoding.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "jet/error.h"
#include "jet/index/text_key.h"

namespace jet {
namespace {

constexpr uint8_t kAscNull = 0x00;
constexpr uint8_t kAscValue = 0x7F;
constexpr uint8_t kDescNull = 0xFF;
constexpr uint8_t kDescValue = 0x80;

void put_be(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Two's complement with the sign bit flipped sorts as unsigned.
void put_signed(std::vector<uint8_t>& out, int64_t v, int bytes) {
  const uint64_t sign = uint64_t{1} << (8 * bytes - 1);
  put_be(out, static_cast<uint64_t>(v) ^ sign, bytes);
}

// IEEE: positive numbers sort with the sign bit set; negative ones with all
// bits inverted (larger magnitude first).
void put_float_bits(std::vector<uint8_t>& out, uint64_t bits, int bytes) {
  const uint64_t sign = uint64_t{1} << (8 * bytes - 1);
  const uint64_t mask = bytes == 8 ? ~uint64_t{0} : (sign << 1) - 1;
  put_be(out, (bits & sign) ? (~bits & mask) : (bits | sign), bytes);
}

// 8-byte groups, each followed by 9 when more data follows, or by the count
// of bytes used in the (zero-padded) last group. Descending inverts the data
// and the final count but leaves the 9 markers as they are.
void put_groups(std::vector<uint8_t>& out, const std::string& data, bool ascending) {
  const uint8_t flip = ascending ? 0x00 : 0xFF;
  for (size_t pos = 0; pos < data.size(); pos += 8) {
    const size_t n = std::min<size_t>(8, data.size() - pos);
    for (size_t i = 0; i < 8; ++i)
      out.push_back(static_cast<uint8_t>((i < n ? static_cast<uint8_t>(data[pos + i]) : 0) ^ flip));
    out.push_back(pos + 8 < data.size() ? 9 : static_cast<uint8_t>(n ^ flip));
  }
}

// A GUID sorts as written in its text form: the first three fields, stored
// little-endian, are byte-swapped.
std::string guid_key_order(const std::string& raw) {
  std::string g = raw;
  if (g.size() == 16) {
    std::swap(g[0], g[3]);
    std::swap(g[1], g[2]);
    std::swap(g[4], g[5]);
    std::swap(g[6], g[7]);
  }
  return g;
}

// Whether `v`, a value of column `col`, takes the key part of a null.
bool key_null(const Column& col, const Value& v) {
  return v.null && col.type != ColumnType::Boolean;
}

// The types append_column_key has an encoding for (its switch below).
constexpr ColumnType kKeyTypes[] = {ColumnType::Boolean, ColumnType::Byte,     ColumnType::Integer,
                                    ColumnType::Long,    ColumnType::Currency, ColumnType::Single,
                                    ColumnType::Double,  ColumnType::DateTime, ColumnType::Guid,
                                    ColumnType::Binary,  ColumnType::Text,     ColumnType::Memo};

[[noreturn]] void unsupported(const Column& col, const std::string& why) {
  throw Error(ErrorCode::NotSupported, "", "cannot build an index key for column '" + col.name + "': " + why);
}

}  // namespace

void append_column_key(std::vector<uint8_t>& out, const Header& header, const Column& col, bool ascending,
                       const Value& v) {
  KeyCertainty certainty;
  append_column_key(out, header, col, ascending, v, certainty);
  certainty.require(col);
}

void append_column_key(std::vector<uint8_t>& out, const Header& header, const Column& col, bool ascending,
                       const Value& v, KeyCertainty& certainty) {
  if (v.type != col.type)
    throw Error(ErrorCode::InvalidArgument, "",
                "value of type " + std::string(type_name(v.type)) + " given for column '" + col.name +
                    "' of type " + type_name(col.type));
  if (key_null(col, v)) {
    out.push_back(ascending ? kAscNull : kDescNull);
    return;
  }
  out.push_back(ascending ? kAscValue : kDescValue);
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
    // Groups carry their own descending rules.
    case ColumnType::Guid:
      put_groups(out, guid_key_order(v.s), ascending);
      return;
    case ColumnType::Binary:
      put_groups(out, v.s, ascending);
      return;
    case ColumnType::Text:
    case ColumnType::Memo:
      // Text keys carry their own descending rules.
      append_text_key(out, header, col, v.s, ascending, certainty);
      return;
    default:
      unsupported(col, std::string("no key encoding is known for type ") + type_name(col.type));
  }
  if (!ascending)
    for (size_t i = start; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~out[i]);
}

void append_column_key_start(std::vector<uint8_t>& out, const Header& header, const Column& col,
                             bool ascending, std::string_view start, KeyCertainty& certainty) {
  if (col.type != ColumnType::Text && col.type != ColumnType::Memo)
    throw Error(ErrorCode::InvalidArgument, "", "column '" + col.name + "' does not hold text");
  out.push_back(ascending ? kAscValue : kDescValue);
  append_text_key_start(out, header, col, start, ascending, certainty);
}

void append_column_key_start(std::vector<uint8_t>& out, const Header& header, const Column& col,
                             bool ascending, std::string_view start) {
  KeyCertainty certainty;
  append_column_key_start(out, header, col, ascending, start, certainty);
  certainty.require(col);
}

bool key_encoding_known(ColumnType t) {
  return std::find(std::begin(kKeyTypes), std::end(kKeyTypes), t) != std::end(kKeyTypes);
}

bool index_keys_known(const Header& header, const TableDef& table, const RealIndex& index) {
  for (const IndexColumn& ic : index.columns) {
    const auto pos = table.column_by_number(ic.column_number);
    if (!pos) return false;
    const Column& col = table.columns[*pos];
    if (!key_encoding_known(col.type)) return false;
    if ((col.type == ColumnType::Text || col.type == ColumnType::Memo) && !text_keys_known(header, col))
      return false;
  }
  return true;
}

KeyCertainty encode_index_key_best(const Header& header, const TableDef& table, const RealIndex& index,
                                   std::span<const Value> row, std::vector<uint8_t>& out) {
  out.clear();
  KeyCertainty certainty;
  for (const IndexColumn& ic : index.columns) {
    auto pos = table.column_by_number(ic.column_number);
    if (!pos || *pos >= row.size())
      throw Error(ErrorCode::InvalidArgument, "",
                  "index column " + std::to_string(ic.column_number) + " is not in the row");
    const bool was_sure = certainty.sure;
    append_column_key(out, header, table.columns[*pos], ic.ascending, row[*pos], certainty);
    // Name the column whose part is in doubt.
    if (was_sure && !certainty.sure)
      certainty.reason = "column '" + table.columns[*pos].name + "': " + certainty.reason;
  }
  return certainty;
}

void encode_index_key(const Header& header, const TableDef& table, const RealIndex& index,
                      std::span<const Value> row, std::vector<uint8_t>& out) {
  const KeyCertainty certainty = encode_index_key_best(header, table, index, row, out);
  if (!certainty.sure)
    throw Error(ErrorCode::NotSupported, "", "cannot build an index key for sure: " + certainty.reason);
}

std::vector<uint8_t> encode_index_key(const Header& header, const TableDef& table, const RealIndex& index,
                                      std::span<const Value> row) {
  std::vector<uint8_t> key;
  encode_index_key(header, table, index, row, key);
  return key;
}

bool index_columns_all_null(const TableDef& table, const RealIndex& index, std::span<const Value> row) {
  for (const IndexColumn& ic : index.columns) {
    auto pos = table.column_by_number(ic.column_number);
    if (!pos || *pos >= row.size() || !key_null(table.columns[*pos], row[*pos])) return false;
  }
  return true;
}

}  // namespace jet
