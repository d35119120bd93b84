#include "jet/build/tdef_writer.h"

#include "jet/data/text_encoder.h"
#include "jet/error.h"
#include "jet/storage/bytes.h"

namespace jet {
namespace {

// Constants Jet writes into every Jet 4 definition.
constexpr uint32_t kJet4Magic = 1625;  // tdef 0x0C, columns, logical indexes
constexpr uint32_t kJet4RealIndexMagic = 1923;

class Out {
 public:
  explicit Out(std::vector<uint8_t>& b) : b_(b) {}
  void u8(size_t at, uint8_t v) { put_u8(grow(at + 1), at, v); }
  void u16(size_t at, uint16_t v) { put_u16(grow(at + 2), at, v); }
  void u32(size_t at, uint32_t v) { put_u32(grow(at + 4), at, v); }
  void ptr(size_t at, RowPointer p) { put_row_pointer(grow(at + 4), at, p); }
  // Makes sure the buffer reaches `n` bytes (a block's zero tail included).
  void reserve(size_t n) { grow(n); }
  void bytes(size_t at, const std::string& s) {
    grow(at + s.size());
    std::copy(s.begin(), s.end(), b_.begin() + static_cast<ptrdiff_t>(at));
  }

 private:
  std::vector<uint8_t>& grow(size_t n) {
    if (b_.size() < n) b_.resize(n, 0);
    return b_;
  }
  std::vector<uint8_t>& b_;
};

std::string encode_name(const Format& f, const std::string& name) {
  std::string raw = f.version == Version::Jet3 ? encode_code_page(name, 1252, "name '" + name + "'")
                                               : encode_jet4_text(name, false);
  std::string out;
  if (f.name_len_size == 1) {
    if (raw.size() > 255) throw Error(ErrorCode::InvalidArgument, "", "name too long: " + name);
    out.push_back(static_cast<char>(raw.size()));
  } else {
    if (raw.size() > 0xFFFF) throw Error(ErrorCode::InvalidArgument, "", "name too long: " + name);
    append_u16(out, static_cast<uint16_t>(raw.size()));
  }
  return out + raw;
}

bool is_textual(ColumnType t) {
  return t == ColumnType::Text || t == ColumnType::Memo;
}

}  // namespace

std::vector<uint8_t> encode_table_def(const Format& f, const TableDef& t, std::span<const uint32_t> distinct,
                                      uint16_t sort_order) {
  const bool jet3 = f.version == Version::Jet3;
  std::vector<uint8_t> b;
  Out o(b);
  o.u8(0, kPageTdef);
  o.u8(1, 0x01);
  if (jet3) {
    o.u8(2, 'V');
    o.u8(3, 'C');
  }
  if (!jet3) {
    o.u32(0x0C, kJet4Magic);
    o.u8(0x18, 1);  // autonumber enabled
  }
  o.u32(f.tdef_row_count, t.row_count);
  o.u32(f.tdef_autonumber, t.autonumber);
  o.u8(f.tdef_table_type, t.table_type);
  o.u16(f.tdef_max_cols, t.max_cols);
  o.u16(f.tdef_var_cols, t.var_cols);
  o.u16(f.tdef_col_count, static_cast<uint16_t>(t.columns.size()));
  o.u32(f.tdef_logidx_count, static_cast<uint32_t>(t.logical_indexes.size()));
  o.u32(f.tdef_realidx_count, static_cast<uint32_t>(t.real_indexes.size()));
  o.ptr(f.tdef_owned_map, t.owned_map);
  o.ptr(f.tdef_free_map, t.free_map);
  size_t pos = f.tdef_body;

  for (size_t i = 0; i < t.real_indexes.size(); ++i) {
    o.reserve(pos + f.realidx_stats_size);
    o.u32(pos + 4, i < distinct.size() ? distinct[i] : 0);
    pos += f.realidx_stats_size;
  }

  for (const Column& c : t.columns) {
    o.reserve(pos + f.col_size);
    o.u8(pos + f.col_type, c.type_code);
    o.u16(pos + f.col_num, c.number);
    o.u16(pos + f.col_var_slot, c.var_slot);
    if (jet3) {
      o.u16(pos + 5, c.number);
      o.u16(pos + 7, 0x0001);
      o.u16(pos + f.col_sort_order, sort_order);
      o.u16(pos + f.col_code_page, c.code_page ? c.code_page : 1252);
    } else {
      o.u32(pos + 1, kJet4Magic);
      o.u16(pos + 9, c.number);
      if (c.type == ColumnType::Numeric) {
        o.u8(pos + f.col_precision, c.precision);
        o.u8(pos + f.col_scale, c.scale);
      } else if (is_textual(c.type)) {
        o.u16(pos + f.col_sort_order, sort_order);
      }
      o.u8(pos + f.col_extra_flags, c.extra_flags);
    }
    o.u8(pos + f.col_flags, c.flags);
    o.u16(pos + f.col_fixed_offset, c.fixed_offset);
    o.u16(pos + f.col_length, c.length);
    pos += f.col_size;
  }
  for (const Column& c : t.columns) {
    const std::string n = encode_name(f, c.name);
    o.bytes(pos, n);
    pos += n.size();
  }

  for (const RealIndex& r : t.real_indexes) {
    o.reserve(pos + f.realidx_size);
    if (!jet3) o.u32(pos, kJet4RealIndexMagic);
    if (r.columns.size() > 10) throw Error(ErrorCode::InvalidArgument, "", "an index has at most 10 columns");
    for (size_t k = 0; k < 10; ++k) {
      const size_t at = pos + f.realidx_cols + 3 * k;
      if (k < r.columns.size()) {
        o.u16(at, r.columns[k].column_number);
        o.u8(at + 2, r.columns[k].ascending ? 0x01 : 0x00);
      } else {
        o.u16(at, 0xFFFF);
        o.u8(at + 2, 0);
      }
    }
    o.ptr(pos + f.realidx_map, r.map);
    o.u32(pos + f.realidx_root, r.root);
    o.u8(pos + f.realidx_flags, r.flags);
    pos += f.realidx_size;
  }
  for (const LogicalIndex& l : t.logical_indexes) {
    o.reserve(pos + f.logidx_size);
    if (!jet3) o.u32(pos, kJet4Magic);
    o.u32(pos + f.logidx_number, l.number);
    o.u32(pos + f.logidx_real, l.real_index);
    o.u8(pos + f.logidx_role, l.role);
    o.u32(pos + f.logidx_other, static_cast<uint32_t>(l.other_index));
    o.u32(pos + f.logidx_other_table, l.other_table);
    o.u8(pos + f.logidx_cascade_update, l.cascade_update);
    o.u8(pos + f.logidx_cascade_delete, l.cascade_delete);
    o.u8(pos + f.logidx_type, l.type);
    pos += f.logidx_size;
  }
  for (const LogicalIndex& l : t.logical_indexes) {
    const std::string n = encode_name(f, l.name);
    o.bytes(pos, n);
    pos += n.size();
  }
  for (const LongValueMaps& m : t.long_value_maps) {
    o.u16(pos, m.column_number);
    o.ptr(pos + 2, m.owned);
    o.ptr(pos + 6, m.free);
    pos += 10;
  }
  o.u16(pos, 0xFFFF);
  pos += 2;
  b.resize(pos);
  o.u32(f.tdef_length, static_cast<uint32_t>(pos));
  return b;
}

void write_table_def(const Format& f, PageFile& file, uint32_t first, std::vector<uint8_t> tdef) {
  const bool jet3 = f.version == Version::Jet3;
  const size_t ps = f.page_size;
  // Continuation pages carry ps - 8 bytes of the definition each.
  std::vector<size_t> starts{0};
  while (starts.back() + (starts.size() == 1 ? ps : ps - 8) < tdef.size())
    starts.push_back(starts.back() + (starts.size() == 1 ? ps : ps - 8));
  std::vector<uint32_t> pages{first};
  for (size_t i = 1; i < starts.size(); ++i) pages.push_back(file.allocate());

  std::vector<uint8_t> page(ps);
  for (size_t i = 0; i < starts.size(); ++i) {
    std::fill(page.begin(), page.end(), 0);
    const size_t from = starts[i];
    const size_t room = i == 0 ? ps : ps - 8;
    const size_t n = std::min(room, tdef.size() - from);
    const size_t at = i == 0 ? 0 : 8;
    std::copy(tdef.begin() + static_cast<ptrdiff_t>(from), tdef.begin() + static_cast<ptrdiff_t>(from + n),
              page.begin() + static_cast<ptrdiff_t>(at));
    page[0] = kPageTdef;
    page[1] = 0x01;
    if (jet3) {
      page[2] = 'V';
      page[3] = 'C';
    } else {
      // Free space: what the page leaves unused, less 8; 0 on a first page
      // that continues.
      const size_t used = at + n;
      const size_t free = (i == 0 && starts.size() > 1) || used + 8 > ps ? 0 : ps - used - 8;
      put_u16(page, 2, static_cast<uint16_t>(free));
    }
    const uint32_t next = i + 1 < pages.size() ? pages[i + 1] : 0;
    put_u32(page, 4, next);
    file.write(pages[i], page);
  }
}

}  // namespace jet
