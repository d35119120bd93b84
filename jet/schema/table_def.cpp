#include "jet/schema/table_def.h"

#include <algorithm>
#include <unordered_set>

#include "jet/data/text_codec.h"
#include "jet/storage/bytes.h"
#include "jet/storage/pager.h"

namespace jet {

std::optional<size_t> TableDef::find_column(std::string_view n) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (names_equal(columns[i].name, n)) return i;
  return std::nullopt;
}

std::optional<size_t> TableDef::column_by_number(uint16_t number) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].number == number) return i;
  return std::nullopt;
}

namespace {

// Largest tdef we accept: far beyond what 255 columns and 32 indexes need,
// small enough that a damaged length cannot make us allocate wildly.
constexpr uint32_t kMaxTdefLength = 1u << 20;

std::vector<uint8_t> assemble(const Pager& pager, uint32_t first, std::vector<uint32_t>& chain) {
  const Format& f = pager.format();
  std::vector<uint8_t> buf;
  std::unordered_set<uint32_t> seen;
  uint32_t next = first;
  while (next != 0) {
    if (!seen.insert(next).second) pager.corrupt(next, "loop in the table definition page chain");
    PageRef p = pager.read_typed(next, kPageTdef, "table definition");
    chain.push_back(next);
    Bytes b(*p);
    if (buf.empty()) {
      buf.assign(b.begin(), b.end());
    } else {
      buf.insert(buf.end(), b.begin() + 8, b.end());
    }
    if (buf.size() > kMaxTdefLength + f.page_size) pager.corrupt(first, "table definition chain is too long");
    next = u32(b, 4);
  }
  return buf;
}

std::string read_name(const Pager& pager, Bytes b, size_t& pos, uint16_t code_page) {
  const Format& f = pager.format();
  size_t len = f.name_len_size == 1 ? u8(b, pos) : u16(b, pos);
  pos += f.name_len_size;
  Bytes raw = sub(b, pos, len);
  pos += len;
  if (f.version == Version::Jet3) return decode_code_page(raw, code_page);
  return decode_jet4_text(raw);
}

}  // namespace

TableDef read_table_def(const Pager& pager, uint32_t page, std::string name) {
  const Format& f = pager.format();
  TableDef t;
  t.name = std::move(name);
  t.page = page;
  std::vector<uint8_t> buf = assemble(pager, page, t.pages);
  Bytes b(buf);
  try {
    t.length = u32(b, f.tdef_length);
    if (t.length > buf.size() || t.length > kMaxTdefLength)
      pager.corrupt(page, "table definition length " + std::to_string(t.length) + " exceeds its pages");
    // Everything below is read inside the stated length.
    b = b.first(std::max<size_t>(t.length, f.tdef_body));
    t.row_count = u32(b, f.tdef_row_count);
    t.autonumber = u32(b, f.tdef_autonumber);
    t.table_type = u8(b, f.tdef_table_type);
    t.max_cols = u16(b, f.tdef_max_cols);
    t.var_cols = u16(b, f.tdef_var_cols);
    const uint16_t col_count = u16(b, f.tdef_col_count);
    const uint32_t logical_count = u32(b, f.tdef_logidx_count);
    const uint32_t real_count = u32(b, f.tdef_realidx_count);
    if (real_count > 255 || logical_count > 255)
      pager.corrupt(page, "implausible index count in table definition");
    t.owned_map = row_pointer(b, f.tdef_owned_map);
    t.free_map = row_pointer(b, f.tdef_free_map);
    const uint16_t code_page = pager.header().code_page;

    size_t pos = f.tdef_body + real_count * f.realidx_stats_size;
    // Each column takes its descriptor's bytes: a count that cannot fit
    // the definition is refused before anything is sized by it.
    if (pos > b.size() || col_count > (b.size() - pos) / f.col_size)
      pager.corrupt(page,
                    "the table definition is cut short for its " + std::to_string(col_count) + " columns");
    t.columns.resize(col_count);
    for (auto& c : t.columns) {
      Bytes d = sub(b, pos, f.col_size);
      c.type_code = u8(d, f.col_type);
      c.type = static_cast<ColumnType>(c.type_code);
      c.number = u16(d, f.col_num);
      c.var_slot = u16(d, f.col_var_slot);
      c.sort_order = u16(d, f.col_sort_order);
      if (f.version == Version::Jet4) c.sort_version = u8(d, f.col_sort_order + 3);
      if (f.col_code_page) c.code_page = u16(d, f.col_code_page);
      c.precision = u8(d, f.col_precision);
      c.scale = u8(d, f.col_scale);
      c.flags = u8(d, f.col_flags);
      if (f.col_extra_flags) c.extra_flags = u8(d, f.col_extra_flags);
      c.fixed_offset = u16(d, f.col_fixed_offset);
      c.length = u16(d, f.col_length);
      pos += f.col_size;
    }
    for (auto& c : t.columns) c.name = read_name(pager, b, pos, code_page);
    std::stable_sort(t.columns.begin(), t.columns.end(),
                     [](const Column& x, const Column& y) { return x.number < y.number; });
    for (size_t i = 1; i < t.columns.size(); ++i)
      if (t.columns[i].number == t.columns[i - 1].number)
        pager.corrupt(page, "two columns share column number " + std::to_string(t.columns[i].number));

    t.real_indexes.resize(real_count);
    for (uint32_t i = 0; i < real_count; ++i) {
      Bytes d = sub(b, pos, f.realidx_size);
      RealIndex& r = t.real_indexes[i];
      r.number = i;
      for (size_t k = 0; k < 10; ++k) {
        uint16_t cn = u16(d, f.realidx_cols + 3 * k);
        if (cn == 0xFFFF) continue;
        if (!t.column_by_number(cn))
          pager.corrupt(page, "index " + std::to_string(i) + " names missing column " + std::to_string(cn));
        r.columns.push_back(IndexColumn{cn, u8(d, f.realidx_cols + 3 * k + 2) == 0x01});
      }
      r.map = row_pointer(d, f.realidx_map);
      r.root = u32(d, f.realidx_root);
      r.flags = u8(d, f.realidx_flags);
      pos += f.realidx_size;
    }
    t.logical_indexes.resize(logical_count);
    for (auto& l : t.logical_indexes) {
      Bytes d = sub(b, pos, f.logidx_size);
      l.number = u32(d, f.logidx_number);
      l.real_index = u32(d, f.logidx_real);
      l.role = u8(d, f.logidx_role);
      l.other_index = i32(d, f.logidx_other);
      l.other_table = u32(d, f.logidx_other_table);
      l.cascade_update = u8(d, f.logidx_cascade_update);
      l.cascade_delete = u8(d, f.logidx_cascade_delete);
      l.type = u8(d, f.logidx_type);
      if (l.real_index >= real_count)
        pager.corrupt(page, "logical index refers to missing real index " + std::to_string(l.real_index));
      pos += f.logidx_size;
    }
    for (auto& l : t.logical_indexes) l.name = read_name(pager, b, pos, code_page);

    // Long-value column maps, up to the 0xFFFF terminator. Some writers end
    // the tdef right after the names; then there are none.
    while (pos + 2 <= b.size()) {
      uint16_t cn = u16(b, pos);
      if (cn == 0xFFFF) break;
      LongValueMaps m;
      m.column_number = cn;
      m.owned = row_pointer(b, pos + 2);
      m.free = row_pointer(b, pos + 6);
      t.long_value_maps.push_back(m);
      pos += 10;
    }
  } catch (const OutOfBounds& e) {
    pager.corrupt(page, "table definition of '" + t.name + "' is cut short (needs offset " +
                            std::to_string(e.offset + e.size) + ")");
  }
  return t;
}

bool same_layout(const TableDef& a, const TableDef& b) {
  return names_equal(a.name, b.name) && a.page == b.page && a.pages == b.pages && a.length == b.length &&
         a.table_type == b.table_type && a.max_cols == b.max_cols && a.var_cols == b.var_cols &&
         a.columns == b.columns && a.real_indexes == b.real_indexes &&
         a.logical_indexes == b.logical_indexes && a.long_value_maps == b.long_value_maps &&
         a.owned_map == b.owned_map && a.free_map == b.free_map;
}

}  // namespace jet
