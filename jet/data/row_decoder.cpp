#include "jet/data/row_decoder.h"

#include <cstring>

#include "jet/data/long_value.h"
#include "jet/data/text_codec.h"

namespace jet {

RowDecoder::RowDecoder(const Pager& pager, const TableDef& table)
    : pager_(&pager), table_(&table), jet3_(pager.format().version == Version::Jet3) {}

void RowDecoder::layout(Bytes row, uint32_t page, RowLayout& out) const {
  const auto& cols = table_->columns;
  out.fields.assign(cols.size(), {});
  const size_t len = row.size();
  if (len < (jet3_ ? 1u : 2u)) pager_->corrupt(page, "row shorter than its column count");
  const size_t col_count = jet3_ ? row[0] : u16(row, 0);
  // Rows are written with the table's column count at the time; it only
  // grows (deleted columns keep counting), so a larger count is damage that
  // would misplace the null mask and every variable offset.
  if (col_count > table_->max_cols)
    pager_->corrupt(page, "row has " + std::to_string(col_count) + " columns, more than the " +
                              std::to_string(table_->max_cols) + " of table '" + table_->name + "'");
  const size_t mask_len = (col_count + 7) / 8;
  const size_t count_len = jet3_ ? 1 : 2;
  if (mask_len + count_len > len) pager_->corrupt(page, "row null mask does not fit the row");
  const size_t mask_at = len - mask_len;
  const size_t fixed_base = count_len;

  // Variable-length offsets, decoded into true row offsets [0..V]. The
  // buffer is kept between rows (at most a page's worth of offsets) so that
  // a scan does not allocate for every row.
  size_t var_count = 0;
  thread_local std::vector<uint16_t> var_off;
  if (table_->var_cols > 0) {
    if (jet3_) {
      if (mask_at < 1) pager_->corrupt(page, "row too short for its variable column count");
      var_count = row[mask_at - 1];
      size_t jumps = (len - 1) / 256;
      // Entry 0 sits just before the jump table.
      if (mask_at < 2 + jumps + var_count) pager_->corrupt(page, "row variable offset table does not fit");
      const size_t base = mask_at - 2 - jumps;
      if ((base - var_count) / 256 < jumps) --jumps;  // the last jump byte is a filler
      var_off.resize(var_count + 1);
      size_t used = 0;
      for (size_t i = 0; i <= var_count; ++i) {
        while (used < jumps && row[mask_at - 2 - used] == i) ++used;
        var_off[i] = static_cast<uint16_t>(row[base - i] + 256 * used);
      }
    } else {
      if (mask_at < 2) pager_->corrupt(page, "row too short for its variable column count");
      var_count = u16(row, mask_at - 2);
      if (mask_at < 4 + 2 * var_count) pager_->corrupt(page, "row variable offset table does not fit");
      var_off.resize(var_count + 1);
      for (size_t i = 0; i <= var_count; ++i) var_off[i] = u16(row, mask_at - 4 - 2 * i);
    }
    const size_t table_start = jet3_ ? mask_at - 2 - (len - 1) / 256 - var_count : mask_at - 4 - 2 * var_count;
    for (size_t i = 0; i <= var_count; ++i) {
      if (var_off[i] > table_start || (i > 0 && var_off[i] < var_off[i - 1]))
        pager_->corrupt(page, "row variable offsets are out of order or outside the row");
    }
  }

  for (size_t i = 0; i < cols.size(); ++i) {
    const Column& c = cols[i];
    auto& f = out.fields[i];
    if (c.number >= col_count) continue;  // column added after this row was written
    const bool bit = row[mask_at + c.number / 8] & (1u << (c.number % 8));
    if (c.type == ColumnType::Boolean) {
      f.present = bit;
      continue;
    }
    if (!bit) continue;
    if (c.fixed()) {
      const size_t start = fixed_base + c.fixed_offset;
      if (start + c.length > mask_at) pager_->corrupt(page, "fixed column '" + c.name + "' lies outside the row");
      f = {true, static_cast<uint16_t>(start), c.length};
    } else {
      if (c.var_slot >= var_count) continue;
      f = {true, var_off[c.var_slot], static_cast<uint16_t>(var_off[c.var_slot + 1] - var_off[c.var_slot])};
    }
  }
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
    case ColumnType::Byte: need_len(1); v.i = d[0]; break;
    case ColumnType::Integer: need_len(2); v.i = i16(d, 0); break;
    case ColumnType::Long: need_len(4); v.i = i32(d, 0); break;
    case ColumnType::Currency: need_len(8); v.i = i64(d, 0); break;
    case ColumnType::Single: need_len(4); v.d = static_cast<double>(f32(d, 0)); break;
    case ColumnType::Double:
    case ColumnType::DateTime: need_len(8); v.d = f64(d, 0); break;
    case ColumnType::Guid: need_len(16); v.s.assign(d.begin(), d.begin() + 16); break;
    case ColumnType::Numeric:
      need_len(17);
      v.s.assign(d.begin(), d.begin() + 17);
      v.i = c.scale;
      break;
    case ColumnType::Text:
      if (jet3_) {
        uint16_t cp = c.code_page ? c.code_page : pager_->header().code_page;
        if (!code_page_supported(cp))
          throw Error(ErrorCode::NotSupported, pager_->file_name(),
                      "column '" + c.name + "' uses code page " + std::to_string(cp) + ", which is not supported");
        v.s = decode_code_page(d, cp);
      } else {
        v.s = decode_jet4_text(d);
      }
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
        Bytes rb(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
        if (jet3_) {
          uint16_t cp = c.code_page ? c.code_page : pager_->header().code_page;
          if (!code_page_supported(cp))
            throw Error(ErrorCode::NotSupported, pager_->file_name(),
                        "column '" + c.name + "' uses code page " + std::to_string(cp) + ", which is not supported");
          v.s = decode_code_page(rb, cp);
        } else {
          v.s = decode_jet4_text(rb);
        }
      }
      break;
    }
    case ColumnType::Boolean: break;
    default: v.s.assign(d.begin(), d.end()); break;  // Binary and unknown kinds: raw
  }
  return v;
}

void RowDecoder::decode(Bytes row, uint32_t page, std::vector<Value>& out, const std::vector<bool>* wanted) const {
  thread_local RowLayout lay;  // reused between rows, like var_off in layout()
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
