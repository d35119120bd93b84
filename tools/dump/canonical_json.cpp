#include "tools/dump/canonical_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jet/data/text_codec.h"

namespace jetdump {

std::string json_string(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t pos = 0;
  while (pos < s.size()) {
    // Runs of printable ASCII other than the quote and the backslash, and of
    // accented letters, go out as they are; everything else is looked at a
    // code point at a time.
    size_t run = pos;
    while (run < s.size()) {
      const auto c = static_cast<unsigned char>(s[run]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++run;
      } else if (c >= 0xC2 && c <= 0xDF && run + 1 < s.size() &&
                 (static_cast<unsigned char>(s[run + 1]) & 0xC0) == 0x80) {
        run += 2;  // a well-formed two-byte sequence: U+0080..U+07FF, never escaped
      } else {
        break;
      }
    }
    if (run > pos) {
      out.append(s.substr(pos, run - pos));
      pos = run;
      continue;
    }
    size_t start = pos;
    uint32_t cp = jet::next_code_point(s, pos);
    char buf[8];
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (cp < 0x20 || (cp >= 0xD800 && cp < 0xE000)) {
      std::snprintf(buf, sizeof buf, "\\u%04x", cp);
      out += buf;
    } else {
      out.append(s.substr(start, pos - start));
    }
  }
  out.push_back('"');
  return out;
}

std::string js_number(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  if (d == 0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci: [-]d[.ddd]e[+-]XX
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  int exp10 = std::atoi(sci.c_str() + e + 1);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;
  std::string out = neg ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits + std::string(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0." + std::string(static_cast<size_t>(-n), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += "e";
    out += (n - 1 >= 0) ? "+" : "-";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::string date_text(double d) {
  if (!std::isfinite(d) || std::fabs(d) > 3.0e6)
    return js_number(d);  // far outside any calendar Access shows
  const double days = std::trunc(d);
  const double ms = std::floor((std::fabs(d) - std::floor(std::fabs(d))) * 86400000.0 + 0.5);
  const int64_t total_ms = static_cast<int64_t>(days) * 86400000 + static_cast<int64_t>(ms);
  int64_t sec = total_ms + 500;
  sec = (sec >= 0 ? sec : sec - 999) / 1000;  // floor division
  int64_t day = (sec >= 0 ? sec : sec - 86399) / 86400;
  int64_t sod = sec - day * 86400;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm);
  // 1899-12-30 is day -25569.
  int64_t z = day - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t dd = doy - (153 * mp + 2) / 5 + 1;
  const int64_t mm = mp < 10 ? mp + 3 : mp - 9;
  if (mm <= 2) ++y;
  if (y < 0 || y > 9999) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(y),
                  static_cast<long long>(mm), static_cast<long long>(dd), static_cast<long long>(sod / 3600),
                  static_cast<long long>(sod / 60 % 60), static_cast<long long>(sod % 60));
    return buf;
  }
  // The usual case, written digit by digit: through snprintf, formatting a
  // date cost more than decoding its whole row.
  std::string out = "0000-00-00T00:00:00";
  auto put = [&](size_t at, int64_t v, int width) {
    for (int i = width - 1; i >= 0; --i, v /= 10)
      out[at + static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
  };
  put(0, y, 4);
  put(5, mm, 2);
  put(8, dd, 2);
  put(11, sod / 3600, 2);
  put(14, sod / 60 % 60, 2);
  put(17, sod % 60, 2);
  return out;
}

std::string money_text(int64_t units) {
  const bool neg = units < 0;
  const uint64_t mag = neg ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::string frac = std::to_string(mag % 10000);
  frac.insert(0, 4 - frac.size(), '0');
  return (neg ? "-" : "") + std::to_string(mag / 10000) + "." + frac;
}

std::string numeric_text(std::string_view raw, int scale) {
  if (raw.size() < 17) return "0";
  // Magnitude: four u32 little-endian words, most significant word first.
  uint32_t w[4];
  for (int i = 0; i < 4; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(raw.data()) + 1 + 4 * i;
    w[i] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  std::string digits;
  while (w[0] || w[1] || w[2] || w[3]) {
    uint64_t rem = 0;
    for (auto& x : w) {
      uint64_t cur = (rem << 32) | x;
      x = static_cast<uint32_t>(cur / 10);
      rem = cur % 10;
    }
    digits.push_back(static_cast<char>('0' + rem));
  }
  if (digits.empty()) digits = "0";
  std::reverse(digits.begin(), digits.end());
  if (scale > 0) {
    if (static_cast<int>(digits.size()) <= scale)
      digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(scale), ".");
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  const bool neg = (static_cast<uint8_t>(raw[0]) & 0x80) && digits != "0";
  return (neg ? "-" : "") + digits;
}

namespace {

std::string hex(std::string_view raw) {
  static const char* d = "0123456789abcdef";
  std::string out = "0x";
  for (unsigned char c : raw) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

std::string guid(std::string_view r) {
  static const char* d = "0123456789ABCDEF";
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string out = "\"{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    auto c = static_cast<unsigned char>(r[static_cast<size_t>(order[i])]);
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out + "}\"";
}

}  // namespace

std::string value_json(const jet::Value& v) {
  using jet::ColumnType;
  if (v.null) return "null";
  switch (v.type) {
    case ColumnType::Boolean:
      return v.i ? "true" : "false";
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
      return std::to_string(v.i);
    case ColumnType::Currency:
      return "\"" + money_text(v.i) + "\"";
    case ColumnType::Single:
    case ColumnType::Double:
      return js_number(v.d);
    case ColumnType::DateTime:
      return "\"" + date_text(v.d) + "\"";
    case ColumnType::Text:
    case ColumnType::Memo:
      return json_string(v.s);
    case ColumnType::Guid:
      return v.s.size() == 16 ? guid(v.s) : "\"" + hex(v.s) + "\"";
    case ColumnType::Numeric:
      return "\"" + numeric_text(v.s, static_cast<int>(v.i)) + "\"";
    default:
      return "\"" + hex(v.s) + "\"";
  }
}

void dump(const jet::Database& db, std::ostream& out, const std::vector<std::string>& only) {
  out << "{\"format\":" << json_string(db.format_name()) << ",\"tables\":{";
  auto tables = db.catalog().user_tables();
  std::vector<const jet::CatalogEntry*> chosen;
  for (auto* t : tables) {
    if (!only.empty() && std::find_if(only.begin(), only.end(), [&](const std::string& n) {
                           return jet::names_equal(n, t->name);
                         }) == only.end())
      continue;
    chosen.push_back(t);
  }
  for (const auto& n : only)
    if (std::none_of(chosen.begin(), chosen.end(), [&](auto* t) { return jet::names_equal(n, t->name); }))
      throw jet::Error(jet::ErrorCode::NotFound, db.file_name(), "there is no table named '" + n + "'");
  bool first_table = true;
  for (auto* t : chosen) {
    const jet::TableDef& def = db.table(t->name);
    out << (first_table ? "\n" : ",\n");
    first_table = false;
    out << json_string(def.name) << ":{\"columns\":[";
    std::vector<bool> shown(def.columns.size());
    bool first = true;
    std::string skipped;
    for (size_t i = 0; i < def.columns.size(); ++i) {
      const auto& c = def.columns[i];
      bool ok =
          c.known_type() && c.type != jet::ColumnType::Unknown0D && c.type != jet::ColumnType::Unknown11;
      shown[i] = ok;
      std::string entry =
          "{\"name\":" + json_string(c.name) +
          ",\"type\":" + json_string(ok ? jet::type_name(c.type) : "UNKNOWN_" + std::to_string(c.type_code)) +
          "}";
      if (ok) {
        out << (first ? "" : ",") << entry;
        first = false;
      } else {
        skipped += (skipped.empty() ? "" : ",") + entry;
      }
    }
    out << "],\"skipped\":[" << skipped << "],\"rows\":[";
    bool first_row = true;
    std::string line;
    db.read_rows(
        def,
        [&](const std::vector<jet::Value>& row) {
          line = first_row ? "\n[" : ",\n[";
          first_row = false;
          bool first_value = true;
          for (size_t i = 0; i < row.size(); ++i) {
            if (!shown[i]) continue;
            if (!first_value) line.push_back(',');
            first_value = false;
            line += value_json(row[i]);
          }
          line.push_back(']');
          out << line;
        },
        &shown);
    out << "\n]}";
  }
  out << (first_table ? "" : "\n") << "},\"queries\":{";
  // Saved queries: the SQL text rebuilt from MSysQueries, one per line.
  bool first_query = true;
  for (const auto& q : db.saved_queries()) {
    out << (first_query ? "\n" : ",\n") << json_string(q.name) << ":" << json_string(q.sql);
    first_query = false;
  }
  out << (first_query ? "" : "\n") << "}}\n";
}

}  // namespace jetdump
