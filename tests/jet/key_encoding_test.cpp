// Index key bytes of single values, checked against keys Access wrote (the
// expected bytes come from index entries of real files), plus the order the
// keys must give and the values that must be refused.
#include "jet/index/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "jet/data/collation.h"
#include "jet/error.h"

namespace {

using Bytes = std::vector<uint8_t>;

jet::Header header(jet::Version v) {
  jet::Header h;
  h.version = v;
  h.code_page = 1252;
  h.sort_order = 1033;
  return h;
}

jet::Column column(jet::ColumnType t) {
  jet::Column c;
  c.name = "c";
  c.type = t;
  c.type_code = static_cast<uint8_t>(t);
  if (t == jet::ColumnType::Text) c.sort_order = 1033;
  return c;
}

jet::Value value(jet::ColumnType t, int64_t i = 0, double d = 0, std::string s = {}) {
  return jet::Value{t, false, i, d, std::move(s)};
}

// The key as the tables give it, sure or not (`sure`, when given, says
// which).
Bytes key(jet::Version v, const jet::Value& val, bool ascending = true, bool* sure = nullptr) {
  Bytes out;
  jet::KeyCertainty certainty;
  jet::append_column_key(out, header(v), column(val.type), ascending, val, certainty);
  if (sure) *sure = certainty.sure;
  return out;
}

Bytes text_key(jet::Version v, const std::string& s, bool ascending = true, bool* sure = nullptr) {
  return key(v, value(jet::ColumnType::Text, 0, 0, s), ascending, sure);
}

// The key as Access writes it: strictly encoded, so a key that is not sure
// fails the test.
Bytes access_text_key(jet::Version v, const std::string& s, bool ascending = true) {
  Bytes out;
  jet::append_column_key(out, header(v), column(jet::ColumnType::Text), ascending,
                         value(jet::ColumnType::Text, 0, 0, s));
  return out;
}

using jet::ColumnType;
using jet::Version;

TEST(KeyEncoding, NumbersAndFlags) {
  const struct {
    jet::Value v;
    bool ascending;
    Bytes want;
  } cases[] = {
      {value(ColumnType::Long, 1), true, {0x7F, 0x80, 0, 0, 1}},
      {value(ColumnType::Long, -1), true, {0x7F, 0x7F, 0xFF, 0xFF, 0xFF}},
      {value(ColumnType::Long, 1), false, {0x80, 0x7F, 0xFF, 0xFF, 0xFE}},
      {jet::Value::make_null(ColumnType::Long), true, {0x00}},
      {jet::Value::make_null(ColumnType::Long), false, {0xFF}},
      {value(ColumnType::Byte, 200), true, {0x7F, 0xC8}},
      {value(ColumnType::Byte, 200), false, {0x80, 0x37}},
      {value(ColumnType::Integer, -2), true, {0x7F, 0x7F, 0xFE}},
      {value(ColumnType::Currency, 123400), true, {0x7F, 0x80, 0, 0, 0, 0, 0x01, 0xE2, 0x08}},
      {value(ColumnType::Double, 0, 1.0), true, {0x7F, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {value(ColumnType::Double, 0, -1.0), true, {0x7F, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {value(ColumnType::DateTime, 0, 1.0), false, {0x80, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {value(ColumnType::Single, 0, 1.0), true, {0x7F, 0xBF, 0x80, 0, 0}},
      {value(ColumnType::Boolean, 1), true, {0x7F, 0x00}},
      {value(ColumnType::Boolean, 0), true, {0x7F, 0xFF}},
      {value(ColumnType::Boolean, 1), false, {0x80, 0xFF}},
      // A GUID sorts in its text order; descending keeps the 09 group markers.
      {value(ColumnType::Guid, 0, 0,
             std::string("\x7B\x9B\xC4\x0F\x56\xE6\x28\x42\xAE\xDC\xDF\x8B\xDF\x4C\x4A\x64", 16)),
       true,
       {0x7F, 0x0F, 0xC4, 0x9B, 0x7B, 0xE6, 0x56, 0x42, 0x28, 0x09, 0xAE, 0xDC, 0xDF, 0x8B, 0xDF, 0x4C, 0x4A,
        0x64, 0x08}},
      {value(ColumnType::Guid, 0, 0, std::string(16, '\0')),
       false,
       {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xF7}},
      {value(ColumnType::Binary, 0, 0, "abc"), true, {0x7F, 'a', 'b', 'c', 0, 0, 0, 0, 0, 3}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key(Version::Jet4, c.v, c.ascending), c.want) << jet::type_name(c.v.type);
  // Numbers do not depend on the version.
  EXPECT_EQ(key(Version::Jet3, value(ColumnType::Long, -1)), key(Version::Jet4, value(ColumnType::Long, -1)));
}

TEST(KeyEncoding, Jet4TextAsAccessWritesIt) {
  const struct {
    std::string text;
    Bytes want;
  } cases[] = {
      {"", {0x7F, 0x01, 0x00}},
      {"REP", {0x7F, 0x69, 0x51, 0x66, 0x01, 0x00}},
      {"rep", {0x7F, 0x69, 0x51, 0x66, 0x01, 0x00}},    // case folds
      {"REP  ", {0x7F, 0x69, 0x51, 0x66, 0x01, 0x00}},  // trailing blanks do not count
      {"Core User", {0x7F, 0x4D, 0x64, 0x69, 0x51, 0x07, 0x6F, 0x6B, 0x51, 0x69, 0x01, 0x00}},
      {"row9", {0x7F, 0x69, 0x64, 0x73, 0x48, 0x01, 0x00}},
      // Accents after the main part, 02 for each plain letter before them.
      {"AVER\xC3\x8D"
       "A",
       {0x7F, 0x4A, 0x71, 0x51, 0x69, 0x59, 0x4A, 0x01, 0x02, 0x02, 0x02, 0x02, 0x0E, 0x00}},
      // Hyphen and apostrophe leave the main part and are listed by position.
      {"O'BRIEN",
       {0x7F, 0x64, 0x4C, 0x69, 0x59, 0x51, 0x62, 0x01, 0x01, 0x01, 0x01, 0x80, 0x0B, 0x06, 0x80, 0x00}},
      {"-1", {0x7F, 0x38, 0x01, 0x01, 0x01, 0x01, 0x80, 0x07, 0x06, 0x82, 0x00}},
      {"REV-ANUAL",
       {0x7F, 0x69, 0x51, 0x71, 0x4A, 0x62, 0x6F, 0x4A, 0x5E, 0x01, 0x01, 0x01, 0x01, 0x80, 0x13, 0x06, 0x82,
        0x00}},
      {"\xC3\x91-01", {0x7F, 0x62, 0x36, 0x38, 0x01, 0x19, 0x01, 0x01, 0x01, 0x80, 0x0B, 0x06, 0x82, 0x00}},
      // ß sorts as "ss" and counts as two characters for the places that
      // follow (Northwind, Jet 4: Products.ProductName, Suppliers.CompanyName):
      // the hyphens after 11 and 17 characters, 26 placeholders before ä.
      {"NuNuCa Nu\xC3\x9F-Nougat-Creme",
       {0x7F, 0x62, 0x6F, 0x62, 0x6F, 0x4D, 0x4A, 0x07, 0x62, 0x6F, 0x6B, 0x6B,
        0x62, 0x64, 0x6F, 0x55, 0x4A, 0x6D, 0x4D, 0x69, 0x51, 0x60, 0x51, 0x01,
        0x01, 0x01, 0x01, 0x80, 0x33, 0x06, 0x82, 0x80, 0x4B, 0x06, 0x82, 0x00}},
      {"Plutzer Lebensmittelgro\xC3\x9Fm\xC3\xA4rkte AG",
       {0x7F, 0x66, 0x5E, 0x6F, 0x6D, 0x78, 0x51, 0x69, 0x07, 0x5E, 0x51, 0x4C, 0x51, 0x62, 0x6B, 0x60,
        0x59, 0x6D, 0x6D, 0x51, 0x5E, 0x55, 0x69, 0x64, 0x6B, 0x6B, 0x60, 0x4A, 0x69, 0x5C, 0x6D, 0x51,
        0x07, 0x4A, 0x55, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
        0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x13, 0x00}},
      // An ß after the last accent changes nothing; & is a plain symbol.
      {"Heli S\xC3\xBC\xC3\x9Fwaren GmbH & Co. KG",
       {0x7F, 0x57, 0x51, 0x5E, 0x59, 0x07, 0x6B, 0x6F, 0x6B, 0x6B, 0x73, 0x4A, 0x69,
        0x51, 0x62, 0x07, 0x55, 0x60, 0x4C, 0x57, 0x07, 0x12, 0x07, 0x4D, 0x64, 0x1C,
        0x07, 0x5C, 0x55, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x13, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(access_text_key(Version::Jet4, c.text), c.want) << c.text;
}

TEST(KeyEncoding, Jet3TextAsAccessWritesIt) {
  const struct {
    std::string text;
    bool ascending;
    Bytes want;
  } cases[] = {
      {"b", true, {0x7F, 0x61, 0x00}},
      {"row10", true, {0x7F, 0x75, 0x72, 0x7B, 0x57, 0x56, 0x00}},
      {"AA-'AA", true, {0x7F, 0x60, 0x60, 0x1E, 0x18, 0x60, 0x60, 0x00}},
      {"a\xC3\x80"
       "a",
       true,
       {0x7F, 0x60, 0x60, 0x60, 0x02, 0x30}},
      {"a\xC3\x80"
       "a",
       false,
       {0x80, 0x9F, 0x9F, 0x9F, 0xFD, 0xCF}},
      {"a\xC3\x9F"
       "a",
       true,
       {0x7F, 0x60, 0x76, 0x76, 0x60, 0x00}},  // ß
      // Only the letters that take accents count as placeholders (2) before one.
      {"- \xC3\x81--\xC3\x81 -", true, {0x7F, 0x1E, 0x11, 0x60, 0x1E, 0x1E, 0x60, 0x11, 0x1E, 0x04, 0x40}},
      {"\xC3\x81"
       "AA-\xC3\x81",
       true,
       {0x7F, 0x60, 0x60, 0x60, 0x1E, 0x60, 0x04, 0x22, 0x40}},
      {"a\xC3\xA4"
       "aa\xC3\x93"
       "aa\xC6\x92"
       "aa\xC3\xA4"
       "aa\xC3\x9B"
       "a",
       true,
       {0x7F, 0x60, 0x60, 0x60, 0x60, 0x72, 0x60, 0x60, 0x32, 0x60, 0x60, 0x60,
        0x60, 0x60, 0x78, 0x60, 0x02, 0x62, 0x24, 0x22, 0x22, 0x62, 0x25, 0x00}},
      // Northwind, Jet 3: ß is "ss", both significant before the next accent
      // (eleven 2s before ä's 6, nine of other letters).
      {"Plutzer Lebensmittelgro\xC3\x9Fm\xC3\xA4rkte AG",
       true,
       {0x7F, 0x73, 0x6D, 0x78, 0x77, 0x7E, 0x66, 0x75, 0x11, 0x6D, 0x66, 0x61, 0x66, 0x70,
        0x76, 0x6F, 0x6A, 0x77, 0x77, 0x66, 0x6D, 0x68, 0x75, 0x72, 0x76, 0x76, 0x6F, 0x60,
        0x75, 0x6C, 0x77, 0x66, 0x11, 0x60, 0x68, 0x02, 0x22, 0x22, 0x22, 0x22, 0x22, 0x60}},
      {"NuNuCa Nu\xC3\x9F-Nougat-Creme", true, {0x7F, 0x70, 0x78, 0x70, 0x78, 0x62, 0x60, 0x11, 0x70,
                                                0x78, 0x76, 0x76, 0x1E, 0x70, 0x72, 0x78, 0x68, 0x60,
                                                0x77, 0x1E, 0x62, 0x75, 0x66, 0x6F, 0x66, 0x00}},
      // NUL sorts as the other controls (MSysModules2's "Lock\0").
      {std::string("Lock\0", 5), true, {0x7F, 0x6D, 0x72, 0x62, 0x6C, 0x10, 0x00}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(access_text_key(Version::Jet3, c.text, c.ascending), c.want) << c.text;
}

// A Jet 3 column in the Turkish order keys by the system's sort key, known
// for the characters a sample shows (its keys are quoted here).
TEST(KeyEncoding, Jet3TurkishTextAsAccessWritesIt) {
  jet::Column col = column(ColumnType::Text);
  col.sort_order = 1055;
  auto turkish = [&](const std::string& text, bool ascending, jet::KeyCertainty& certainty) {
    Bytes out;
    jet::append_column_key(out, header(Version::Jet3), col, ascending, value(ColumnType::Text, 0, 0, text),
                           certainty);
    return out;
  };
  const struct {
    std::string text;
    Bytes want;
  } cases[] = {
      {"Atom", {0x7F, 0x0E, 0x02, 0x0E, 0x99, 0x0E, 0x7C, 0x0E, 0x51, 0x01, 0x01, 0x01, 0x01, 0x00}},
      {"Callback Function",
       {0x7F, 0x0E, 0x0A, 0x0E, 0x02, 0x0E, 0x48, 0x0E, 0x48, 0x0E, 0x09, 0x0E, 0x02, 0x0E,
        0x0A, 0x0E, 0x36, 0x07, 0x02, 0x0E, 0x23, 0x0E, 0x9F, 0x0E, 0x70, 0x0E, 0x0A, 0x0E,
        0x99, 0x0E, 0x32, 0x0E, 0x7C, 0x0E, 0x70, 0x01, 0x01, 0x01, 0x01, 0x00}},
      {"MSysModules2",
       {0x7F, 0x0E, 0x51, 0x0E, 0x91, 0x0E, 0xA7, 0x0E, 0x91, 0x0E, 0x51, 0x0E, 0x7C, 0x0E, 0x1A,
        0x0E, 0x9F, 0x0E, 0x48, 0x0E, 0x21, 0x0E, 0x91, 0x0C, 0x33, 0x01, 0x01, 0x01, 0x01, 0x00}},
      {"Z-order", {0x7F, 0x0E, 0xA9, 0x0E, 0x7C, 0x0E, 0x8A, 0x0E, 0x1A, 0x0E, 0x21,
                   0x0E, 0x8A, 0x01, 0x01, 0x01, 0x01, 0x80, 0x0B, 0x06, 0x82, 0x00}},
  };
  for (const auto& c : cases) {
    jet::KeyCertainty certainty;
    EXPECT_EQ(turkish(c.text, true, certainty), c.want) << c.text;
    EXPECT_TRUE(certainty.sure) << c.text;
  }
  // Descending: our reading, not confirmed.
  jet::KeyCertainty desc;
  turkish("Atom", false, desc);
  EXPECT_FALSE(desc.sure);
  // A letter the sample does not show has no known code.
  jet::KeyCertainty other;
  EXPECT_THROW(turkish("\xC3\xA7", true, other), jet::Error);  // ç
  EXPECT_THROW(turkish("3", true, other), jet::Error);
}

// Text keys in the Spanish orders, quoted from Access's keys in the Spanish
// offices' files (an empty `want`: only whether the key is sure is checked).
TEST(KeyEncoding, SpanishTextAsAccessWritesIt) {
  const struct {
    Version v;
    uint16_t lcid;
    std::string text;
    Bytes want;
    bool sure;
  } cases[] = {
      // Traditional, Jet 3: CH, LL and Ñ are letters of their own.
      {Version::Jet3, 1034, "FichaCon", {0x7F, 0x67, 0x6A, 0x63, 0x60, 0x62, 0x72, 0x70, 0x00}, true},
      {Version::Jet3, 1034, "GUARELLA", {0x7F, 0x68, 0x78, 0x60, 0x75, 0x66, 0x6E, 0x60, 0x00}, true},
      {Version::Jet3,
       1034,
       "compa\xC3\xB1"
       "ia",
       {0x7F, 0x62, 0x72, 0x6F, 0x73, 0x60, 0x71, 0x6A, 0x60, 0x00},
       true},
      {Version::Jet3,
       1034,
       "COMPA\xC3\x91IA",
       {0x7F, 0x62, 0x72, 0x6F, 0x73, 0x60, 0x71, 0x6A, 0x60, 0x00},
       true},
      {Version::Jet3, 1034, "cHorizo", {}, false},        // a small c and a capital H: one letter by guess
      {Version::Jet3, 1034, "Acci\xC3\xB3n", {}, false},  // no accent seen in this order
      // Modern, Jet 3: the General keys, Ñ an N with a tilde.
      {Version::Jet3,
       3082,
       "MU\xC3\x91OZ FERNANDO ANDRES",
       {0x7F, 0x6F, 0x78, 0x70, 0x72, 0x7E, 0x11, 0x67, 0x66, 0x75, 0x70, 0x60,
        0x70, 0x64, 0x72, 0x11, 0x60, 0x70, 0x64, 0x75, 0x66, 0x76, 0x02, 0x70},
       true},
      {Version::Jet3,
       3082,
       "Masterbatch Julio Garc\xC3\xAD"
       "a",
       {0x7F, 0x6F, 0x60, 0x76, 0x77, 0x66, 0x75, 0x61, 0x60, 0x77, 0x62, 0x69, 0x11, 0x6B, 0x78, 0x6D,
        0x6A, 0x72, 0x11, 0x68, 0x60, 0x75, 0x62, 0x6A, 0x60, 0x02, 0x22, 0x22, 0x22, 0x22, 0x24, 0x00},
       true},
      // Traditional, Jet 4: CH is 4E 04; LL and Ñ are our reading.
      {Version::Jet4,
       1034,
       "MSysAccessStorage_SCRATCH",
       {0x7F, 0x60, 0x6B, 0x76, 0x6B, 0x4A, 0x4D, 0x4D, 0x51, 0x6B, 0x6B, 0x6B, 0x6D, 0x64, 0x69,
        0x4A, 0x55, 0x51, 0x2B, 0x03, 0x6B, 0x4D, 0x69, 0x4A, 0x6D, 0x4E, 0x04, 0x01, 0x00},
       true},
      {Version::Jet4,
       1034,
       "\xC3\xA1"
       "cha",
       {},
       true},                                           // an accent before CH: its places decide nothing
      {Version::Jet4, 1034, "cha\xC3\xA1", {}, false},  // after it they would
      {Version::Jet4, 1034, "c-h", {}, false},          // C and H apart: one letter or two?
      {Version::Jet4, 1034, "llave", {}, false},
      {Version::Jet4, 1034, "a\xC3\xB1o", {}, false},
      // Modern, Jet 4: the General keys; Ñ in none of Access's.
      {Version::Jet4, 3082, "idPais", {0x7F, 0x59, 0x4F, 0x66, 0x4A, 0x59, 0x6B, 0x01, 0x00}, true},
      {Version::Jet4, 3082, "chorizo", {}, true},
      {Version::Jet4, 3082, "\xC3\x91-01", {}, false},
  };
  for (const auto& c : cases) {
    const std::string where =
        c.text + (c.v == Version::Jet3 ? " Jet 3 " : " Jet 4 ") + std::to_string(c.lcid);
    jet::Header h = header(c.v);
    h.sort_order = c.lcid;
    jet::Column col = column(ColumnType::Text);
    col.sort_order = c.lcid;
    Bytes got;
    jet::KeyCertainty certainty;
    jet::append_column_key(got, h, col, true, value(ColumnType::Text, 0, 0, c.text), certainty);
    EXPECT_EQ(certainty.sure, c.sure) << where << ": " << certainty.reason;
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want) << where;
    }
    // In Modern, the General key.
    if (c.lcid == 3082 && c.sure) {
      EXPECT_EQ(got, text_key(c.v, c.text)) << where;
    }
  }
}

// Whether a key is Access's for sure: codes and rules seen in keys Access
// wrote are; the rest of the tables is our reading, which the strict
// encoder refuses.
TEST(KeyEncoding, SaysWhetherAKeyIsSure) {
  const struct {
    Version v;
    std::string text;
    bool ascending;
    bool sure;
  } cases[] = {
      {Version::Jet4, "Core User", true, true},
      {Version::Jet4, "O'Brien-Smith (2).", true, true},
      {Version::Jet4, "\xC3\x91\xC3\x8D\xC3\x9F\xC3\xB8", true, true},  // Ñ Í ß ø: seen, or a seen accent
      {Version::Jet4, "n#1", true, false},                              // '#' never seen in Jet 4
      {Version::Jet4, "\xC5\xA0", true, false},                         // Š: the caron's code is not seen
      {Version::Jet4, "\xC3\xA6", true, false},                         // æ
      {Version::Jet4, "\xC2\xBD", true, false},                         // ½
      {Version::Jet4, std::string("a\x01", 2), true, false},            // a control other than 03
      {Version::Jet4, std::string("a\x03", 2), true, true},
      {Version::Jet4, "a", false, false},  // no Access-made sample of descending Jet 4 text
      {Version::Jet3, "n#1", true, true},
      {Version::Jet3, "a", false, true},
      {Version::Jet3, "\xC3\xA6", true, true},                   // æ's code is seen
      {Version::Jet3, "\xC3\xA6\xC3\xA1", true, false},          // its count of two before an accent is not
      {Version::Jet3, "\xC3\xA1\xC3\xA6", true, true},           // after the last accent it decides nothing
      {Version::Jet3, "\xC3\xA6\xC3\xA1\xC3\xA9", true, false},  // before the first of several
      {Version::Jet3, "\xC5\x93x\xC3\xA9", true, false},         // œ alike
      {Version::Jet3, "\xC3\x9F\xC3\xA1", true, true},           // ß's count is seen
      {Version::Jet3, std::string("a\x1A", 2), true, false},     // the one control not in the samples
  };
  for (const auto& c : cases) {
    const std::string where =
        c.text + (c.v == Version::Jet3 ? " Jet 3" : " Jet 4") + (c.ascending ? "" : " desc");
    bool sure = false;
    const Bytes best = text_key(c.v, c.text, c.ascending, &sure);
    EXPECT_EQ(sure, c.sure) << where;
    if (c.sure) {
      EXPECT_EQ(access_text_key(c.v, c.text, c.ascending), best) << where;
    } else {
      try {
        access_text_key(c.v, c.text, c.ascending);
        ADD_FAILURE() << where << ": accepted";
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::NotSupported) << where;
        EXPECT_NE(std::string(e.what()).find("'c'"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(KeyEncoding, TextKeysSortAsJetCompares) {
  // Case does not count, accents do and come after the plain letter.
  const char* ordered[] = {"a", "\xC3\xA1", "ab", "b", "n", "\xC3\xB1", "o", "o'brien", "obrien2"};
  for (Version v : {Version::Jet3, Version::Jet4}) {
    EXPECT_EQ(text_key(v, "ABC"), text_key(v, "abc"));
    EXPECT_EQ(text_key(v, "\xC3\x81"), text_key(v, "\xC3\xA1"));  // Á á
    for (size_t i = 1; i < std::size(ordered); ++i)
      EXPECT_LT(text_key(v, ordered[i - 1]), text_key(v, ordered[i]))
          << ordered[i - 1] << " < " << ordered[i];
    for (size_t i = 1; i < std::size(ordered); ++i)
      EXPECT_GT(text_key(v, ordered[i - 1], false), text_key(v, ordered[i], false)) << ordered[i];
  }
}

// Keys and the SQL comparison order texts alike in every order they know,
// since both take the order's letters from one place: Traditional sorts CH
// after C, LL after L and Ñ after N; Modern as General does.
TEST(KeyEncoding, SpanishKeysSortAsTheOrderCompares) {
  const std::vector<std::string> traditional = {"c",
                                                "cz",
                                                "ch",
                                                "Cha",
                                                "d",
                                                "l",
                                                "lz",
                                                "ll",
                                                "LLa",
                                                "m",
                                                "n",
                                                "nz",
                                                "\xC3\xB1",
                                                "\xC3\x91"
                                                "a",
                                                "o"};
  const std::vector<std::string> modern = {"c", "ch", "cz", "l", "ll", "lz", "n", "\xC3\xB1", "nz", "o"};
  for (Version v : {Version::Jet3, Version::Jet4}) {
    for (const auto& [lcid, texts] :
         {std::pair{uint16_t{1034}, traditional}, std::pair{uint16_t{3082}, modern}}) {
      jet::Header h = header(v);
      h.sort_order = lcid;
      jet::Column col = column(ColumnType::Text);
      col.sort_order = lcid;
      auto k = [&](const std::string& t) {
        Bytes out;
        jet::KeyCertainty certainty;
        jet::append_column_key(out, h, col, true, value(ColumnType::Text, 0, 0, t), certainty);
        return out;
      };
      const jet::SortOrder order = jet::comparison_order(lcid);
      for (size_t i = 1; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i - 1] + " < " + texts[i] + " in " + std::to_string(lcid));
        EXPECT_LT(k(texts[i - 1]), k(texts[i]));
        EXPECT_TRUE(jet::compare_text(texts[i - 1], texts[i], order) < 0);
      }
    }
  }
  // The start of a Traditional key: "Chi" begins the key of "Chico"; "Bal"
  // goes on as "Bala" (L) or "Ballena" (LL), two letters, so it is refused.
  for (Version v : {Version::Jet3, Version::Jet4}) {
    jet::Header h = header(v);
    h.sort_order = 1034;
    jet::Column col = column(ColumnType::Text);
    col.sort_order = 1034;
    Bytes start, whole;
    jet::append_column_key_start(start, h, col, true, "Chi");
    jet::append_column_key(whole, h, col, true, value(ColumnType::Text, 0, 0, "Chico"));
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(start.size())), start);
    Bytes refused;
    EXPECT_THROW(jet::append_column_key_start(refused, h, col, true, "Bal"), jet::Error);
  }
  // Equality is the same in every order: only the order of unequal texts moves.
  EXPECT_TRUE(jet::compare_text("CHORIZO", "chorizo", jet::SortOrder::SpanishTraditional) == 0);
  EXPECT_EQ(jet::collation_key("Llave", jet::SortOrder::SpanishTraditional),
            jet::collation_key("LLAVE", jet::SortOrder::SpanishTraditional));
}

TEST(KeyEncoding, TheStartOfATextKeyBeginsEveryKeyOfATextStartingSo) {
  // A lookup that can only encode the plain start of a text (the letters,
  // digits and blanks before an accent, hyphen or apostrophe) relies on the
  // keys of such texts beginning with exactly those bytes, in both versions
  // and both directions.
  const struct {
    std::string text, start;
  } cases[] = {
      {"AVER\xC3\x8D"
       "A",
       "AVER"},
      {"aver\xC3\xad"
       "a",
       "AVER"},  // case folds in the start as in the key
      {"O'BRIEN", "O"},
      {"REV-ANUAL", "REV"},
      {"Core User \xC3\x91", "Core User "},
      {"row9 \xC3\x9F", "row9"},
      {"ab", "ab"},
  };
  for (Version v : {Version::Jet3, Version::Jet4})
    for (bool ascending : {true, false})
      for (const auto& c : cases) {
        Bytes start;
        jet::KeyCertainty certainty;
        jet::append_column_key_start(start, header(v), column(ColumnType::Text), ascending, c.start,
                                     certainty);
        // Sure where the whole keys are: no Access-made sample has a
        // descending Jet 4 text index.
        EXPECT_EQ(certainty.sure, v == Version::Jet3 || ascending) << c.start;
        const Bytes whole = text_key(v, c.text, ascending);
        ASSERT_LE(start.size(), whole.size()) << c.text;
        EXPECT_TRUE(std::equal(start.begin(), start.end(), whole.begin()))
            << c.text << (v == Version::Jet3 ? " Jet 3" : " Jet 4") << (ascending ? " asc" : " desc");
      }
  // Only plain characters have a start of their own.
  Bytes out;
  EXPECT_THROW(jet::append_column_key_start(out, header(Version::Jet4), column(ColumnType::Text), true, "O'"),
               jet::Error);
  EXPECT_THROW(jet::append_column_key_start(out, header(Version::Jet4), column(ColumnType::Long), true, "1"),
               jet::Error);
}

TEST(KeyEncoding, RefusesWhatItCannotEncodeExactly) {
  auto code_of = [](auto&& fn) {
    try {
      fn();
    } catch (const jet::Error& e) {
      return e.code();
    }
    return jet::ErrorCode::Io;  // stands for "no error"
  };
  // Characters without a known code in the Jet 4 order.
  EXPECT_EQ(code_of([] { text_key(Version::Jet4, "precio \xE2\x82\xAC"); }),
            jet::ErrorCode::NotSupported);  // €
  EXPECT_EQ(code_of([] { text_key(Version::Jet4, "\xE4\xB8\xAD"); }), jet::ErrorCode::NotSupported);
  // A sort order whose keys are not known (Chinese, PRC).
  EXPECT_EQ(code_of([] {
              jet::Column c = column(ColumnType::Text);
              c.sort_order = 2052;
              Bytes out;
              jet::append_column_key(out, header(Version::Jet4), c, true, value(ColumnType::Text, 0, 0, "a"));
            }),
            jet::ErrorCode::NotSupported);
  // A Jet 3 column in another code page.
  EXPECT_EQ(code_of([] {
              jet::Column c = column(ColumnType::Text);
              c.code_page = 1251;
              Bytes out;
              jet::append_column_key(out, header(Version::Jet3), c, true, value(ColumnType::Text, 0, 0, "a"));
            }),
            jet::ErrorCode::NotSupported);
  // Numeric keys are not known.
  EXPECT_EQ(code_of([] { key(Version::Jet4, value(ColumnType::Numeric, 0, 0, std::string(17, '\0'))); }),
            jet::ErrorCode::NotSupported);
  // A value of another type than its column.
  EXPECT_EQ(code_of([] {
              Bytes out;
              jet::append_column_key(out, header(Version::Jet4), column(ColumnType::Long), true,
                                     value(ColumnType::Integer, 1));
            }),
            jet::ErrorCode::InvalidArgument);
}

TEST(KeyEncoding, RowKeyConcatenatesTheIndexColumns) {
  jet::TableDef t;
  t.columns = {column(ColumnType::Long), column(ColumnType::Text)};
  t.columns[0].number = 0;
  t.columns[1].number = 1;
  jet::RealIndex idx;
  idx.columns = {{0, true}, {1, false}};
  const std::vector<jet::Value> row = {value(ColumnType::Long, 1), value(ColumnType::Text, 0, 0, "b")};
  Bytes want = key(Version::Jet4, row[0]);
  const Bytes second = text_key(Version::Jet4, "b", false);
  want.insert(want.end(), second.begin(), second.end());
  Bytes got;
  const jet::KeyCertainty certainty = jet::encode_index_key_best(header(Version::Jet4), t, idx, row, got);
  EXPECT_EQ(got, want);
  // A descending Jet 4 text part is our reading, not Access's for sure: the
  // reason names its column, and the strict form refuses the key.
  EXPECT_FALSE(certainty.sure);
  EXPECT_NE(certainty.reason.find("column 'c'"), std::string::npos) << certainty.reason;
  EXPECT_THROW(jet::encode_index_key(header(Version::Jet4), t, idx, row), jet::Error);

  const std::vector<jet::Value> nulls = {jet::Value::make_null(ColumnType::Long),
                                         jet::Value::make_null(ColumnType::Text)};
  EXPECT_TRUE(jet::index_columns_all_null(t, idx, nulls));
  EXPECT_FALSE(jet::index_columns_all_null(t, idx, row));
  // The key of a null Boolean is that of a value (false): such a row is not
  // one without key values.
  t.columns.push_back(column(ColumnType::Boolean));
  t.columns[2].number = 2;
  idx.columns.push_back({2, true});
  std::vector<jet::Value> with_flag = nulls;
  with_flag.push_back(jet::Value::make_null(ColumnType::Boolean));
  EXPECT_FALSE(jet::index_columns_all_null(t, idx, with_flag));
  EXPECT_EQ(jet::encode_index_key(header(Version::Jet4), t, idx, with_flag), (Bytes{0x00, 0xFF, 0x7F, 0xFF}));
}

TEST(KeyEncoding, KnownTypesAreTheOnesItEncodes) {
  for (int code = 0; code < 0x20; ++code) {
    if (!jet::is_known_type(static_cast<uint8_t>(code))) continue;
    const auto t = static_cast<ColumnType>(code);
    jet::Column c = column(t);
    c.sort_order = 1033;
    const std::string s = t == ColumnType::Guid || t == ColumnType::Numeric ? std::string(16, '\1') : "a";
    bool encoded = true;
    try {
      Bytes out;
      jet::append_column_key(out, header(Version::Jet4), c, true, value(t, 1, 1.0, s));
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.code(), jet::ErrorCode::NotSupported) << jet::type_name(t);
      encoded = false;
    }
    EXPECT_EQ(jet::key_encoding_known(t), encoded) << jet::type_name(t);
  }
}

}  // namespace
