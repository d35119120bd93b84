#include "jet/rows/row_decoder.h"

#include <algorithm>
#include <cstring>

#include "jet/data/long_value.h"
#include "jet/data/text_codec.h"

namespace jet {

RowDecoder::RowDecoder(const Pager& pager, const TableDef& table)
    : pager_(&pager), table_(&table), jet3_(pager.format().version == Version::Jet3) {}

inline RowDecoder::Frame RowDecoder::frame(Bytes row, uint32_t page) const {
  Frame f;
  const size_t len = row.size();
  if (len < (jet3_ ? 1u : 2u)) pager_->corrupt(page, "row shorter than its column count");
  f.col_count = jet3_ ? row[0] : u16(row, 0);
  // Rows are written with the table's column count at the time; it only
  // grows (deleted columns keep counting), so a larger count is damage that
  // would misplace the null mask and every variable offset.
  if (f.col_count > table_->max_cols)
    pager_->corrupt(page, "row has " + std::to_string(f.col_count) + " columns, more than the " +
                              std::to_string(table_->max_cols) + " of table '" + table_->name + "'");
  const size_t mask_len = (f.col_count + 7) / 8;
  const size_t count_len = jet3_ ? 1 : 2;
  if (mask_len + count_len > len) pager_->corrupt(page, "row null mask does not fit the row");
  f.mask_at = len - mask_len;
  if (table_->var_cols == 0) return f;
  if (jet3_) {
    if (f.mask_at < 1) pager_->corrupt(page, "row too short for its variable column count");
    f.var_count = row[f.mask_at - 1];
    const size_t all_jumps = (len - 1) / 256;
    // Entry 0 sits just before the jump table.
    if (f.mask_at < 2 + all_jumps + f.var_count)
      pager_->corrupt(page, "row variable offset table does not fit");
    f.base = f.mask_at - 2 - all_jumps;
    f.jumps = all_jumps;
    if ((f.base - f.var_count) / 256 < f.jumps) --f.jumps;  // the last jump byte is a filler
    f.table_start = f.base - f.var_count;
  } else {
    if (f.mask_at < 2) pager_->corrupt(page, "row too short for its variable column count");
    f.var_count = u16(row, f.mask_at - 2);
    if (f.mask_at < 4 + 2 * f.var_count) pager_->corrupt(page, "row variable offset table does not fit");
    f.table_start = f.mask_at - 4 - 2 * f.var_count;
  }
  return f;
}

void RowDecoder::fixed_outside(uint32_t page, const Column& c) const {
  pager_->corrupt(page, "fixed column '" + c.name + "' lies outside the row");
}

inline RowLayout::Field RowDecoder::fixed_or_null(Bytes row, uint32_t page, const Frame& f, const Column& c,
                                                  bool& variable) const {
  variable = false;
  if (c.number >= f.col_count) return {};  // column added after this row was written
  const bool bit = row[f.mask_at + c.number / 8] & (1u << (c.number % 8));
  if (c.type == ColumnType::Boolean) return {bit, 0, 0};
  if (!bit) return {};
  if (c.fixed()) {
    const size_t start = (jet3_ ? 1u : 2u) + c.fixed_offset;  // past the column count
    if (start + c.length > f.mask_at) fixed_outside(page, c);
    return {true, static_cast<uint16_t>(start), c.length};
  }
  variable = c.var_slot < f.var_count;
  return {};
}

void RowDecoder::layout(Bytes row, uint32_t page, RowLayout& out) const {
  const auto& cols = table_->columns;
  out.fields.resize(cols.size());
  std::fill(out.fields.begin(), out.fields.end(), RowLayout::Field{});
  const Frame f = frame(row, page);

  // Variable-length offsets, decoded into true row offsets [0..V], in the
  // decoder's buffer (at most a page's worth of offsets), so that a scan
  // does not allocate for every row.
  std::vector<uint16_t>& var_off = var_offsets_;
  if (table_->var_cols > 0) {
    var_off.resize(f.var_count + 1);
    if (jet3_) {
      size_t used = 0;
      for (size_t i = 0; i <= f.var_count; ++i) {
        while (used < f.jumps && row[f.mask_at - 2 - used] == i) ++used;
        var_off[i] = static_cast<uint16_t>(row[f.base - i] + 256 * used);
      }
    } else {
      for (size_t i = 0; i <= f.var_count; ++i) var_off[i] = u16(row, f.mask_at - 4 - 2 * i);
    }
    for (size_t i = 0; i <= f.var_count; ++i) {
      if (var_off[i] > f.table_start || (i > 0 && var_off[i] < var_off[i - 1]))
        pager_->corrupt(page, "row variable offsets are out of order or outside the row");
    }
  }

  const size_t fixed_base = jet3_ ? 1 : 2;  // past the column count
  for (size_t i = 0; i < cols.size(); ++i) {
    const Column& c = cols[i];
    auto& field = out.fields[i];
    if (c.number >= f.col_count) continue;  // column added after this row was written
    const bool bit = row[f.mask_at + c.number / 8] & (1u << (c.number % 8));
    if (c.type == ColumnType::Boolean) {
      field.present = bit;
      continue;
    }
    if (!bit) continue;
    if (c.fixed()) {
      const size_t start = fixed_base + c.fixed_offset;
      if (start + c.length > f.mask_at) fixed_outside(page, c);
      field = {true, static_cast<uint16_t>(start), c.length};
    } else {
      if (c.var_slot >= f.var_count) continue;
      field = {true, var_off[c.var_slot],
               static_cast<uint16_t>(var_off[c.var_slot + 1] - var_off[c.var_slot])};
    }
  }
}

void RowDecoder::layout_columns(Bytes row, uint32_t page, std::span<const size_t> columns,
                                RowLayout& out) const {
  const auto& cols = table_->columns;
  if (out.fields.size() != cols.size()) out.fields.assign(cols.size(), {});
  const Frame f = frame(row, page);
  // The true offset of variable column `slot`, as layout() works it out
  // for all of them.
  auto offset = [&](size_t slot) -> size_t {
    if (!jet3_) return u16(row, f.mask_at - 4 - 2 * slot);
    size_t used = 0;
    for (size_t i = 0; i <= slot; ++i)
      while (used < f.jumps && row[f.mask_at - 2 - used] == i) ++used;
    return row[f.base - slot] + 256 * used;
  };
  for (size_t i : columns) {
    const Column& c = cols[i];
    bool variable = false;
    out.fields[i] = fixed_or_null(row, page, f, c, variable);
    if (!variable) continue;
    const size_t start = offset(c.var_slot), end = offset(c.var_slot + 1);
    if (start > end || end > f.table_start)
      pager_->corrupt(page, "row variable offsets are out of order or outside the row");
    out.fields[i] = {true, static_cast<uint16_t>(start), static_cast<uint16_t>(end - start)};
  }
}

std::string RowDecoder::decode_text(Bytes bytes, const Column& c) const {
  if (!jet3_) return decode_jet4_text(bytes);
  const uint16_t cp = c.code_page ? c.code_page : pager_->header().code_page;
  if (!code_page_supported(cp))
    throw Error(ErrorCode::NotSupported, pager_->file_name(),
                "column '" + c.name + "' uses code page " + std::to_string(cp) + ", which is not supported");
  return decode_code_page(bytes, cp);
}

Value RowDecoder::value(Bytes row, const RowLayout& lay, size_t i, uint32_t page) const {
  const Column& c = table_->columns[i];
  const auto& f = lay.fields[i];
  Value v = Value::make_null(c.type);
  if (c.type == ColumnType::Boolean) {
    v.null = false;
    v.i = f.present ? 1 : 0;
    return v;
  }
  if (!f.present) return v;
  Bytes d = row.subspan(f.start, f.length);
  auto need_len = [&](size_t n) {
    if (d.size() < n) pager_->corrupt(page, "column '" + c.name + "' is shorter than its type");
  };
  v.null = false;
  switch (c.type) {
    case ColumnType::Byte:
      need_len(1);
      v.i = d[0];
      break;
    case ColumnType::Integer:
      need_len(2);
      v.i = i16(d, 0);
      break;
    case ColumnType::Long:
      need_len(4);
      v.i = i32(d, 0);
      break;
    case ColumnType::Currency:
      need_len(8);
      v.i = i64(d, 0);
      break;
    case ColumnType::Single:
      need_len(4);
      v.d = static_cast<double>(f32(d, 0));
      break;
    case ColumnType::Double:
    case ColumnType::DateTime:
      need_len(8);
      v.d = f64(d, 0);
      break;
    case ColumnType::Guid:
      need_len(16);
      v.s.assign(d.begin(), d.begin() + 16);
      break;
    case ColumnType::Numeric:
      need_len(17);
      v.s.assign(d.begin(), d.begin() + 17);
      v.i = c.scale;
      break;
    case ColumnType::Text:
      v.s = decode_text(d, c);
      break;
    case ColumnType::Memo:
    case ColumnType::Ole: {
      if (d.empty()) {  // present but without a reference: no value
        v.null = true;
        break;
      }
      std::string raw = read_long_value(*pager_, d, page);
      if (c.type == ColumnType::Ole) {
        v.s = std::move(raw);
      } else {
        v.s = decode_text(Bytes(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()), c);
      }
      break;
    }
    case ColumnType::Boolean:
      break;
    default:
      v.s.assign(d.begin(), d.end());
      break;  // Binary and unknown kinds: raw
  }
  return v;
}

void RowDecoder::decode(Bytes row, uint32_t page, std::vector<Value>& out,
                        const std::vector<bool>* wanted) const {
  RowLayout& lay = decode_layout_;
  layout(row, page, lay);
  out.resize(table_->columns.size());
  for (size_t i = 0; i < out.size(); ++i) {
    if (wanted && !(*wanted)[i]) {
      out[i] = Value::make_null(table_->columns[i].type);
      continue;
    }
    out[i] = value(row, lay, i, page);
  }
}

}  // namespace jet
