#include "jet/rows/value_encoder.h"

#include <limits>

#include "jet/data/text_encoder.h"
#include "jet/error.h"
#include "jet/storage/bytes.h"

namespace jet {
namespace {

[[noreturn]] void bad(const Column& c, const std::string& detail) {
  throw Error(ErrorCode::InvalidArgument, "", "column '" + c.name + "': " + detail);
}

void check_range(const Column& c, int64_t v, int64_t lo, int64_t hi) {
  if (v < lo || v > hi) bad(c, "value " + std::to_string(v) + " is out of range");
}

// Jet 4 compresses memos only up to this many characters, as Access does.
constexpr size_t kMaxCompressedMemo = 1024;

std::string encode_text(Version version, const Column& c, const std::string& s, uint16_t code_page,
                        bool memo) {
  if (version == Version::Jet3) {
    const uint16_t cp = c.code_page ? c.code_page : code_page;
    return encode_code_page(s, cp, "column '" + c.name + "'");
  }
  const bool compress = (c.extra_flags & 0x01) && (!memo || text_units(s) <= kMaxCompressedMemo);
  return encode_jet4_text(s, compress);
}

}  // namespace

FieldBytes encode_field(Version version, const Column& c, const Value& v, uint16_t code_page) {
  FieldBytes f;
  encode_field(version, c, v, code_page, f);
  return f;
}

void encode_field(Version version, const Column& c, const Value& v, uint16_t code_page, FieldBytes& f) {
  f.bytes.clear();
  f.present = false;
  if (c.type == ColumnType::Boolean) {
    f.present = !v.null && v.i != 0;
    return;
  }
  if (v.null) return;
  f.present = true;
  std::string& out = f.bytes;
  switch (c.type) {
    case ColumnType::Byte:
      check_range(c, v.i, 0, 255);
      out.push_back(static_cast<char>(v.i));
      break;
    case ColumnType::Integer:
      check_range(c, v.i, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
      append_u16(out, static_cast<uint16_t>(v.i));
      break;
    case ColumnType::Long:
      check_range(c, v.i, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      append_u32(out, static_cast<uint32_t>(v.i));
      break;
    case ColumnType::Currency:
      append_u64(out, static_cast<uint64_t>(v.i));
      break;
    case ColumnType::Single:
      append_f32(out, static_cast<float>(v.d));
      break;
    case ColumnType::Double:
    case ColumnType::DateTime:
      append_f64(out, v.d);
      break;
    case ColumnType::Guid:
      if (v.s.size() != 16) bad(c, "a GUID needs 16 bytes");
      out = v.s;
      break;
    case ColumnType::Numeric:
      if (v.s.size() != 17) bad(c, "a Numeric value needs 17 bytes (sign and magnitude)");
      out = v.s;
      break;
    case ColumnType::Text: {
      const size_t limit = version == Version::Jet3 ? c.length : c.length / 2u;
      if (text_units(v.s) > limit)
        bad(c, "text of " + std::to_string(text_units(v.s)) + " characters is longer than the column's " +
                   std::to_string(limit));
      out = encode_text(version, c, v.s, code_page, false);
      break;
    }
    case ColumnType::Memo:
    case ColumnType::Ole:
      bad(c, "long values are written through the long-value writer");
    default:
      if (c.fixed() || v.s.size() <= c.length || c.length == 0) {
        out = v.s;
      } else {
        bad(c, "value of " + std::to_string(v.s.size()) + " bytes is longer than the column's " +
                   std::to_string(c.length));
      }
      break;
  }
  if (c.fixed() && out.size() != c.length)
    bad(c, "the type stores " + std::to_string(out.size()) + " bytes but the column is " +
               std::to_string(c.length));
}

std::string encode_long_value_data(Version version, const Column& c, const Value& v, uint16_t code_page) {
  if (c.type == ColumnType::Memo) return encode_text(version, c, v.s, code_page, true);
  return v.s;
}

}  // namespace jet
