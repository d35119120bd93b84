#include "jet/builder/table_layout.h"

#include "jet/data/text_encoder.h"
#include "jet/error.h"
#include "jet/index/key_encoding.h"

namespace jet {
namespace {

[[noreturn]] void bad(const TableDesign& s, const std::string& detail) {
  throw Error(ErrorCode::InvalidArgument, "", "table '" + s.name + "': " + detail);
}

void check_name(const TableDesign& s, const std::string& name, const char* what) {
  try {
    check_object_name(name, what);
  } catch (const Error& e) {
    bad(s, e.detail());
  }
}

// Bytes a fixed column of the type takes; 0 for variable-length types.
uint16_t fixed_length(ColumnType t) {
  switch (t) {
    case ColumnType::Boolean:
      return 1;
    case ColumnType::Byte:
      return 1;
    case ColumnType::Integer:
      return 2;
    case ColumnType::Long:
      return 4;
    case ColumnType::Currency:
      return 8;
    case ColumnType::Single:
      return 4;
    case ColumnType::Double:
      return 8;
    case ColumnType::DateTime:
      return 8;
    case ColumnType::Guid:
      return 16;
    case ColumnType::Numeric:
      return 17;
    default:
      return 0;
  }
}

}  // namespace

void check_object_name(const std::string& name, const char* what) {
  auto bad_name = [&](const char* why) {
    throw Error(ErrorCode::InvalidArgument, "", std::string(what) + " name '" + name + "' " + why);
  };
  const size_t n = text_units(name);
  if (n == 0 || n > 64) bad_name("must have 1 to 64 characters");
  if (name[0] == ' ') bad_name("starts with a blank");
  for (unsigned char ch : name)
    if (ch < 0x20 || ch == '.' || ch == '!' || ch == '`' || ch == '[' || ch == ']')
      bad_name("contains a character Access does not allow");
}

uint8_t real_index_flags(const Format& f, bool unique, bool ignore_nulls, bool required) {
  uint8_t flags =
      static_cast<uint8_t>((unique ? 0x01 : 0) | (ignore_nulls ? 0x02 : 0) | (required ? 0x08 : 0));
  if (f.version == Version::Jet4) flags |= 0x80;
  return flags;
}

TableDef lay_out_table(const Format& f, const TableDesign& spec, uint32_t page, uint8_t table_type,
                       std::span<const uint8_t> column_flags) {
  const bool jet3 = f.version == Version::Jet3;
  TableDef t;
  t.name = spec.name;
  t.page = page;
  t.pages = {page};
  t.table_type = table_type;
  check_object_name(spec.name, "table");
  if (spec.columns.empty()) bad(spec, "a table needs at least one column");
  if (spec.columns.size() > 255) bad(spec, "a table has at most 255 columns");

  uint16_t fixed_at = 0, slot = 0;
  int autonumbers = 0;
  for (size_t i = 0; i < spec.columns.size(); ++i) {
    const ColumnDesign& cs = spec.columns[i];
    check_name(spec, cs.name, "column");
    for (size_t k = 0; k < i; ++k)
      if (names_equal(spec.columns[k].name, cs.name)) bad(spec, "two columns are named '" + cs.name + "'");
    Column c;
    c.name = cs.name;
    c.type = cs.type;
    c.type_code = static_cast<uint8_t>(cs.type);
    c.number = static_cast<uint16_t>(i);
    c.flags = 0x02;
    if (i < column_flags.size()) c.flags |= column_flags[i];
    if (jet3) c.code_page = 1252;
    switch (cs.type) {
      case ColumnType::Text: {
        const uint16_t chars = cs.length ? cs.length : 255;
        if (chars > 255) bad(spec, "text column '" + cs.name + "' is longer than 255 characters");
        c.length = jet3 ? chars : static_cast<uint16_t>(2 * chars);
        c.sort_order = 1033;
        if (!jet3 && cs.compressed) c.extra_flags = 0x01;
        break;
      }
      case ColumnType::Memo:
        c.sort_order = 1033;
        if (!jet3 && cs.compressed) c.extra_flags = 0x01;
        break;
      case ColumnType::Ole:
        break;
      case ColumnType::Binary:
        c.length = cs.length ? cs.length : 255;
        if (c.length > (jet3 ? 255 : 510)) bad(spec, "binary column '" + cs.name + "' is too long");
        break;
      case ColumnType::Numeric:
        c.precision = 18;
        c.scale = 0;
        [[fallthrough]];
      default:
        if (!fixed_length(cs.type)) bad(spec, "column '" + cs.name + "' has a type the builder cannot write");
        c.length = fixed_length(cs.type);
        c.flags |= 0x01;
        break;
    }
    if (cs.autonumber) {
      if (cs.type != ColumnType::Long) bad(spec, "AutoNumber column '" + cs.name + "' must be Long");
      if (++autonumbers > 1) bad(spec, "a table has at most one AutoNumber column");
      c.flags |= 0x04;
    }
    if (c.fixed()) {
      if (c.type != ColumnType::Boolean) {
        c.fixed_offset = fixed_at;
        fixed_at = static_cast<uint16_t>(fixed_at + c.length);
      }
    } else {
      c.var_slot = slot++;
    }
    t.columns.push_back(std::move(c));
  }
  t.max_cols = static_cast<uint16_t>(t.columns.size());
  t.var_cols = slot;

  if (spec.indexes.size() > 32) bad(spec, "a table has at most 32 indexes");
  int primary = 0;
  for (size_t i = 0; i < spec.indexes.size(); ++i) {
    const IndexDesign& is = spec.indexes[i];
    check_name(spec, is.name, "index");
    for (size_t k = 0; k < i; ++k)
      if (names_equal(spec.indexes[k].name, is.name)) bad(spec, "two indexes are named '" + is.name + "'");
    if (is.columns.empty() || is.columns.size() > 10)
      bad(spec, "index '" + is.name + "' must have 1 to 10 columns");
    if (is.primary_key && ++primary > 1) bad(spec, "a table has at most one primary key");
    RealIndex r;
    r.number = static_cast<uint32_t>(i);
    for (const IndexColumnDesign& ic : is.columns) {
      auto pos = t.find_column(ic.column);
      if (!pos)
        bad(spec, "index '" + is.name + "' names a column '" + ic.column + "' the table does not have");
      const Column& c = t.columns[*pos];
      if (is_long_value(c.type))
        bad(spec, "index '" + is.name + "' cannot include the long-value column '" + c.name + "'");
      for (const auto& seen : r.columns)
        if (seen.column_number == c.number)
          bad(spec, "index '" + is.name + "' names column '" + c.name + "' twice");
      if (!key_encoding_known(c.type))
        throw Error(ErrorCode::NotSupported, "",
                    "table '" + spec.name + "': index '" + is.name + "' on column '" + c.name + "' of type " +
                        type_name(c.type) + ": the engine cannot write keys for it yet");
      r.columns.push_back(IndexColumn{c.number, ic.ascending});
    }
    r.flags = real_index_flags(f, is.unique || is.primary_key, is.ignore_nulls, is.required);
    t.real_indexes.push_back(r);
    LogicalIndex l;
    l.name = is.name;
    l.number = static_cast<uint32_t>(i);
    l.real_index = static_cast<uint32_t>(i);
    l.type = is.primary_key ? 1 : 0;
    t.logical_indexes.push_back(l);
  }
  for (const Column& c : t.columns)
    if (is_long_value(c.type)) t.long_value_maps.push_back(LongValueMaps{c.number, {}, {}});
  return t;
}

}  // namespace jet
