#include "jet/rows/row_encoder.h"

#include <cstdint>

#include "jet/error.h"
#include "jet/storage/bytes.h"

namespace jet {
namespace {

[[noreturn]] void bad(const TableDef& t, const std::string& detail) {
  throw Error(ErrorCode::InvalidArgument, "", "table '" + t.name + "': " + detail);
}

// Jet 3 jump-table length for a row whose length without the jump table is
// `base_len`: one byte per full 256 bytes of the final row.
size_t jet3_jumps(size_t base_len) {
  size_t j = 0;
  while (true) {
    const size_t next = (base_len + j - 1) / 256;
    if (next == j) return j;
    j = next;
  }
}

}  // namespace

RowEncoder::RowEncoder(const Format& format, const TableDef& table)
    : format_(&format), table_(&table), jet3_(format.version == Version::Jet3) {
  by_slot_.assign(table.var_cols, SIZE_MAX);
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const Column& c = table.columns[i];
    if (c.type == ColumnType::Boolean) continue;
    if (c.fixed()) {
      fixed_size_ = std::max<size_t>(fixed_size_, size_t{c.fixed_offset} + c.length);
    } else {
      if (c.var_slot >= by_slot_.size())
        bad(table, "column '" + c.name + "' has a variable slot past the table's count");
      by_slot_[c.var_slot] = i;
    }
  }
}

size_t RowEncoder::max_row_size() const {
  return format_->page_size - format_->data_header_size() - 2;
}

size_t RowEncoder::var_data_size(std::span<const FieldBytes> fields) const {
  size_t n = 0;
  for (size_t i : by_slot_)
    if (i != SIZE_MAX && fields[i].present) n += fields[i].bytes.size();
  return n;
}

size_t RowEncoder::size(std::span<const FieldBytes> fields) const {
  const size_t count_len = jet3_ ? 1 : 2;
  const size_t mask_len = (size_t{table_->max_cols} + 7) / 8;
  const size_t eod = count_len + fixed_size_ + var_data_size(fields);
  if (table_->var_cols == 0) return eod + mask_len;
  const size_t v = table_->var_cols;
  if (!jet3_) return eod + 2 * (v + 1) + 2 + mask_len;
  const size_t base_len = eod + (v + 1) + 1 + mask_len;
  return base_len + jet3_jumps(base_len);
}

void RowEncoder::encode(std::span<const FieldBytes> fields, std::string& out) const {
  const auto& cols = table_->columns;
  if (fields.size() != cols.size()) bad(*table_, "row has the wrong number of fields");
  const size_t len = size(fields);
  if (len > max_row_size())
    bad(*table_, "row of " + std::to_string(len) + " bytes is longer than a page can hold (" +
                     std::to_string(max_row_size()) + ")");
  const size_t count_len = jet3_ ? 1 : 2;
  const size_t c = table_->max_cols;
  const size_t mask_len = (c + 7) / 8;
  out.assign(len, '\0');
  const MutableBytes row(reinterpret_cast<uint8_t*>(out.data()), out.size());
  if (jet3_)
    put_u8(row, 0, static_cast<uint8_t>(c));
  else
    put_u16(row, 0, static_cast<uint16_t>(c));
  const size_t mask_at = len - mask_len;

  for (size_t i = 0; i < cols.size(); ++i) {
    const Column& col = cols[i];
    const FieldBytes& f = fields[i];
    if (col.number >= c) bad(*table_, "column '" + col.name + "' has a number past the table's column count");
    if (f.present) row[mask_at + col.number / 8] |= static_cast<uint8_t>(1u << (col.number % 8));
    if (col.type == ColumnType::Boolean || !col.fixed()) continue;
    if (!f.present) continue;
    if (f.bytes.size() != col.length)
      bad(*table_, "fixed column '" + col.name + "' needs " + std::to_string(col.length) + " bytes, got " +
                       std::to_string(f.bytes.size()));
    std::copy(f.bytes.begin(), f.bytes.end(),
              out.begin() + static_cast<ptrdiff_t>(count_len + col.fixed_offset));
  }
  if (table_->var_cols == 0) return;

  // Variable data in slot order; offsets[v] is the end of the data.
  const size_t v = table_->var_cols;
  std::vector<size_t> offsets(v + 1);
  size_t pos = count_len + fixed_size_;
  for (size_t s = 0; s < v; ++s) {
    offsets[s] = pos;
    const size_t i = by_slot_[s];
    if (i == SIZE_MAX || !fields[i].present) continue;
    const std::string& b = fields[i].bytes;
    std::copy(b.begin(), b.end(), out.begin() + static_cast<ptrdiff_t>(pos));
    pos += b.size();
  }
  offsets[v] = pos;

  if (!jet3_) {
    // eod first, then slots v-1 .. 0, then the count.
    for (size_t s = 0; s <= v; ++s) {
      const size_t at = mask_at - 4 - 2 * s;
      put_u16(row, at, static_cast<uint16_t>(offsets[s]));
    }
    put_u16(row, mask_at - 2, static_cast<uint16_t>(v));
    return;
  }

  // Jet 3: one-byte offsets; the jump table says where each offset passes
  // another 256 bytes. When no offset reaches the last 256-byte boundary the
  // last jump byte is a filler, which readers recognise by the table's
  // position.
  if (v > 255) bad(*table_, "too many variable columns for an Access 97 row");
  const size_t jumps = (len - 1) / 256;
  const size_t base = mask_at - 2 - jumps;  // offset entry 0
  size_t real_jumps = jumps;
  if (jumps > 0 && (base - v) / 256 < jumps) {
    real_jumps = jumps - 1;
    if ((base - v) / 256 < real_jumps) bad(*table_, "row cannot be laid out in the Access 97 format");
    row[mask_at - 2 - real_jumps] = 0xFF;
  }
  for (size_t s = 0; s <= v; ++s) row[base - s] = static_cast<uint8_t>(offsets[s] & 0xFF);
  for (size_t k = 0; k < real_jumps; ++k) {
    size_t first = 0;
    while (first <= v && offsets[first] < 256 * (k + 1)) ++first;
    row[mask_at - 2 - k] = static_cast<uint8_t>(first);
  }
  row[mask_at - 1] = static_cast<uint8_t>(v);
}

}  // namespace jet
