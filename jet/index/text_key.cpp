#include "jet/index/text_key.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "jet/data/collation.h"
#include "jet/data/text_codec.h"
#include "jet/error.h"

namespace jet {
namespace {

// Text keys are built from per-character codes. Each character of the
// General sort order is one of:
//  - ignored: contributes nothing;
//  - simple: one or two sort bytes written in the main part;
//  - significant (Jet 3): simple, but counted as a placeholder before the
//    next accent (the letters that have accented forms);
//  - accented: the base letter's sort bytes in the main part plus an accent
//    code in a section after it (so "a" < "á" < "ab");
//  - unprintable (Jet 4): nothing in the main part, a code and its position
//    in a last section (apostrophe, hyphen, control characters).
// The codes below come from index entries written by Access and, where no
// such entry shows them, from the tables other readers of the format use
// ("Certainty" below tells which is which).
//
// Expansions. The order sorts a few letters as two: ß as "ss", æ Æ as "ae",
// œ Œ as "oe", and in Jet 4 þ Þ as "th". Their main-part code is that of
// the two letters, and they count as two characters wherever a key counts
// characters: Jet 4 writes two 02 placeholders for them in the accent
// section and counts two positions for them in the unprintable section;
// Jet 3 counts both letters as significant before the next accent. Found
// on Access's keys of Northwind's names:
//   "Plutzer Lebensmittelgroßmärkte AG", Jet 4: 01, 26 placeholders, then
//     ä's 13 (25 characters stand before ä, one of them ß);
//   the same, Jet 3: nibbles 0, eleven 2s, ä's 6, 0 (9 significant letters
//     before ä besides the two of ß);
//   "NuNuCa Nuß-Nougat-Creme", Jet 4: the hyphens at 80 33 and 80 4B, that
//     is 7 + 4 * 11 and 7 + 4 * 17 (10 and 16 characters before them).
// Only ß has been seen followed by an accent or an unprintable character;
// for the other expansions the count of two is read by analogy, and a key
// in which it decides a later place is reported as not sure.
//
// Certainty. A key is sure when every code and rule it rests on was seen in
// keys Access wrote: in Jet 3 the code of every Windows-1252 character but
// the control 1A (the index-code sample lists each character between
// letters, in both directions), NUL included (MSysModules2's "Lock\0" has
// the key 6D 72 62 6C 10 00: NUL sorts as the other controls); in Jet 4 the
// letters, digits, blank, & ( ) , . / _ ~, the apostrophe and the hyphen,
// control 03, ß, ø, and the letters with a grave, acute, circumflex, tilde,
// diaeresis, ring or cedilla (seen on á é í ó â ê ô ã ä ö ü å ç è; the
// capitals fold to the same codes, seen on Å Ó), and the ascending form
// only. Every other code of the tables below is our best reading (most of
// it agrees with what other readers of the format use) and makes the key
// "not sure": the writer refuses such a key, the deleter finds the entry by
// its row pointer, and a checker can call the key unfamiliar rather than
// wrong.
//
// Spanish. Two Spanish orders key text with the General tables, in both
// versions; which letters an order has of its own is said once, in
// data/collation.h (own_letter_at), for the keys and the SQL comparison
// alike. What Access's keys in Spanish files show:
//  - Modern (3082) keys are the General keys, byte for byte, in every key
//    of the Jet 3 and Jet 4 files at hand; in Jet 3 that includes Ñ as an N
//    with a tilde ("COMPAÑIA CASCO S.A." ends 02 22 70, "MUÑOZ ..." 02 70),
//    á and í. No Jet 4 key in it holds an Ñ, so there Ñ and ñ keep the
//    General reading and make the key not sure.
//  - Traditional (1034), Jet 3: CH, LL and Ñ are letters of their own, in
//    the codes the General table leaves free after C, L and N: CH 63 (C is
//    62, D 64; "FichaCon" is 67 6A 63 60 62 72 70 00), LL 6E (L 6D, M 6F;
//    "...guare" 6E 60 ... and "vi" 6E 60 "gra" in a leaf Access left from an
//    older index), Ñ 71 (N 70, O 72; "compa" 71 "ia industrial ..." in the
//    same leaf, no accent nibble). Keys fold case, so any case of them is
//    sure, but for "cH" and "lL", whose reading as one letter is a guess.
//    No key shows one of them, nor any accent at all, in this order: where
//    an accent is placed by counting significant letters (which letters
//    count changes with the alphabet, N no longer having an accented form)
//    the key is not sure.
//  - Traditional, Jet 4: CH is 4E 04 (C 4D, D 4F), seen on
//    "MSysAccessStorage_SCRATCH" (... 6D 4E 04 01 00). LL is read as 5F 04
//    and Ñ as 63 (the codes left free after L and N), neither seen: not
//    sure. How many places CH takes before a later accent or unprintable
//    character is not seen either (a key where it decides is not sure), nor
//    whether a C and an H with an unprintable character between them (an
//    apostrophe, a hyphen) make one letter (a key with such a pair is not
//    sure).
enum class Kind : uint8_t { Unknown, Ignored, Simple, Significant, Accented, Unprintable };

struct CharCode {
  Kind kind = Kind::Unknown;
  uint8_t len = 0;
  std::array<uint8_t, 2> bytes{};
  uint8_t extra = 0;  // accent code, or the unprintable character's code
  // Characters it stands for where later accents and unprintable
  // characters count places: 2 for the letters the order expands (see
  // "Expansions" below), 1 otherwise.
  uint8_t count = 1;
  // Whether its code was confirmed on keys Access wrote (false: read off
  // the tables by analogy, never seen in an Access-made key).
  bool sure = true;
  // Whether `count` was confirmed (only matters when an accent or an
  // unprintable character follows it).
  bool count_sure = true;
};

CharCode simple(uint16_t code) {
  CharCode c;
  c.kind = Kind::Simple;
  if (code > 0xFF) {
    c.len = 2;
    c.bytes = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  } else {
    c.len = 1;
    c.bytes = {static_cast<uint8_t>(code), 0};
  }
  return c;
}

// A letter sorted as two letters (both significant ones in Jet 3);
// `count_sure` when its count of two was seen on Access's keys.
CharCode expansion(uint16_t code, bool count_sure) {
  CharCode c = simple(code);
  c.kind = Kind::Significant;
  c.count = 2;
  c.count_sure = count_sure;
  return c;
}

CharCode accented(const CharCode& base, uint8_t accent) {
  CharCode c = base;
  c.kind = Kind::Accented;
  c.extra = accent;
  return c;
}

CharCode unprintable(uint8_t code) {
  CharCode c;
  c.kind = Kind::Unprintable;
  c.extra = code;
  return c;
}

enum Accent { Grave, Acute, Circumflex, Tilde, Diaeresis, Ring, Cedilla, Caron, kAccents };

// Accented letters of Windows-1252 as (code point, base letter, accent).
struct Decomposition {
  uint16_t cp;
  char base;
  Accent accent;
};
constexpr Decomposition kAccented[] = {
    {0xC0, 'A', Grave},     {0xC1, 'A', Acute},       {0xC2, 'A', Circumflex}, {0xC3, 'A', Tilde},
    {0xC4, 'A', Diaeresis}, {0xC5, 'A', Ring},        {0xC7, 'C', Cedilla},    {0xC8, 'E', Grave},
    {0xC9, 'E', Acute},     {0xCA, 'E', Circumflex},  {0xCB, 'E', Diaeresis},  {0xCC, 'I', Grave},
    {0xCD, 'I', Acute},     {0xCE, 'I', Circumflex},  {0xCF, 'I', Diaeresis},  {0xD1, 'N', Tilde},
    {0xD2, 'O', Grave},     {0xD3, 'O', Acute},       {0xD4, 'O', Circumflex}, {0xD5, 'O', Tilde},
    {0xD6, 'O', Diaeresis}, {0xD9, 'U', Grave},       {0xDA, 'U', Acute},      {0xDB, 'U', Circumflex},
    {0xDC, 'U', Diaeresis}, {0xDD, 'Y', Acute},       {0xFF, 'Y', Diaeresis},  {0x0160, 'S', Caron},
    {0x0161, 'S', Caron},   {0x0178, 'Y', Diaeresis},
};

// Lower-case Latin-1 letters sit 0x20 above their capitals (except ÷ and ÿ).
bool has_lower_twin(uint16_t cp) {
  return cp >= 0xC0 && cp <= 0xDE && cp != 0xD7;
}

// ---------------------------------------------------------------- Jet 3 ----
// "General 97": keyed by the Windows-1252 byte. The main part ends with 00,
// or, when accents occur, with a nibble stream: 0, then for each accented
// character a 2 for every significant letter since the previous accent and
// its accent nibble, then 0, padded to whole bytes.

constexpr uint8_t kJet3Letters[26] = {0x60, 0x61, 0x62, 0x64, 0x66, 0x67, 0x68, 0x69, 0x6A,
                                      0x6B, 0x6C, 0x6D, 0x6F, 0x70, 0x72, 0x73, 0x74, 0x75,
                                      0x76, 0x77, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E};
constexpr uint8_t kJet3Accents[kAccents] = {0x3, 0x4, 0x5, 0x7, 0x6, 0x8, 0x9, 0xA};

std::array<CharCode, 256> make_jet3_table() {
  std::array<CharCode, 256> t{};
  const CharCode control = simple(0x10);
  for (auto& c : t) c = control;  // every byte has a code; controls share one, NUL too
  t[0x1A].sure = false;           // the one control not in the samples
  t[0x09] = simple(0x11);
  // ASCII punctuation in code order: ' ' ! " # $ % & ' ( ) * + , - . / -> 11..20.
  for (int b = 0x20; b <= 0x2F; ++b) t[b] = simple(static_cast<uint16_t>(0x11 + (b - 0x20)));
  for (int d = 0; d < 10; ++d) t['0' + d] = simple(static_cast<uint16_t>(0x56 + d));
  for (int b = ':'; b <= '@'; ++b) t[b] = simple(static_cast<uint16_t>(0x21 + (b - ':')));
  for (int b = '['; b <= '`'; ++b) t[b] = simple(static_cast<uint16_t>(0x28 + (b - '[')));
  for (int b = '{'; b <= '~'; ++b) t[b] = simple(static_cast<uint16_t>(0x2E + (b - '{')));
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = simple(kJet3Letters[i]);
    t['a' + i] = simple(kJet3Letters[i]);
  }
  for (char sig : std::string_view("ACEINOSUY")) {
    t[static_cast<uint8_t>(sig)].kind = Kind::Significant;
    t[static_cast<uint8_t>(sig + 0x20)].kind = Kind::Significant;
  }
  // Windows-1252 additions (0x80..0x9F); Ž/ž and € post-date this order and
  // sort as controls.
  const std::pair<uint8_t, uint16_t> high[] = {
      {0x82, 0x18}, {0x83, 0x32}, {0x84, 0x13}, {0x85, 0x33}, {0x86, 0x34}, {0x87, 0x35}, {0x88, 0x36},
      {0x89, 0x37}, {0x8B, 0x18}, {0x91, 0x18}, {0x92, 0x18}, {0x93, 0x13}, {0x94, 0x13}, {0x95, 0x38},
      {0x96, 0x1E}, {0x97, 0x1E}, {0x98, 0x39}, {0x99, 0x3A}, {0x9B, 0x18},
  };
  for (auto [b, code] : high) t[b] = simple(code);
  t[0x8C] = t[0x9C] = expansion(0x7266, false);  // Œ œ as "oe"
  // Latin-1 symbols 0xA0..0xBF.
  const uint16_t symbols[32] = {0x11, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,
                                0x13, 0x45, 0x1E, 0x46, 0x47, 0x48, 0x49, 0x58, 0x59, 0x4A, 0x4B,
                                0x4C, 0x4D, 0x4E, 0x57, 0x4F, 0x13, 0x50, 0x51, 0x52, 0x53};
  for (int i = 0; i < 32; ++i) t[0xA0 + i] = simple(symbols[i]);
  // Letters without accent codes of their own.
  const std::pair<uint8_t, uint16_t> letters[] = {{0xD0, 0x65}, {0xD7, 0x54}, {0xD8, 0x81}, {0xDE, 0x7F}};
  for (auto [b, code] : letters) {
    t[b] = simple(code);
    if (has_lower_twin(b)) t[b + 0x20] = simple(code);
  }
  t[0xC6] = t[0xE6] = expansion(0x6066, false);  // Æ æ as "ae"
  t[0xDF] = expansion(0x7676, true);             // ß as "ss"
  t[0xF7] = simple(0x55);
  for (const Decomposition& d : kAccented) {
    const CharCode base = simple(kJet3Letters[d.base - 'A']);
    const uint8_t accent = kJet3Accents[d.accent];
    if (d.cp <= 0xFF) {
      t[d.cp] = accented(base, accent);
      if (has_lower_twin(d.cp)) t[d.cp + 0x20] = accented(base, accent);
    } else {
      for (int b = 0; b < 32; ++b)
        if (cp1252_char(static_cast<uint8_t>(0x80 + b)) == d.cp) t[0x80 + b] = accented(base, accent);
    }
  }
  return t;
}

const std::array<CharCode, 256>& jet3_table() {
  static const std::array<CharCode, 256> t = make_jet3_table();
  return t;
}

// ---------------------------------------------------------------- Jet 4 ----
// "General (legacy)": keyed by the UCS-2 code unit. The main part is
// followed by 01, the accent section (02 for each earlier character without
// an accent, then the accent code; trailing placeholders dropped), and, when
// unprintable characters occur, 01 01 01 and for each one its position
// (0x8000 | 7 + 4 * characters before it, big-endian), 06 and its code; then 00.

constexpr uint8_t kJet4Letters[26] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59,
                                      0x5B, 0x5C, 0x5E, 0x60, 0x62, 0x64, 0x66, 0x68, 0x69,
                                      0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};
constexpr uint8_t kJet4Accents[kAccents] = {0x0F, 0x0E, 0x12, 0x19, 0x13, 0x1A, 0x1C, 0x14};

// The accents whose codes Access's keys show (the caron's is read off the
// tables).
bool jet4_accent_sure(Accent a) {
  return a != Caron;
}

CharCode unsure(CharCode c) {
  c.sure = false;
  return c;
}

std::array<CharCode, 256> make_jet4_latin1() {
  std::array<CharCode, 256> t{};
  t[0] = CharCode{Kind::Ignored};
  // Control characters are unprintable, except tab..carriage return.
  for (int b = 0x01; b <= 0x08; ++b) t[b] = unprintable(static_cast<uint8_t>(0x03 + (b - 0x01)));
  for (int b = 0x09; b <= 0x0D; ++b) t[b] = simple(static_cast<uint16_t>(0x0803 + (b - 0x09)));
  for (int b = 0x0E; b <= 0x1F; ++b) t[b] = unprintable(static_cast<uint8_t>(0x0B + (b - 0x0E)));
  for (int b = 0x7F; b <= 0x9F; ++b) t[b] = unprintable(static_cast<uint8_t>(0x1D + (b - 0x7F)));
  const std::pair<char, uint16_t> punct[] = {
      {' ', 0x07},   {'!', 0x09},   {'"', 0x0A},   {'#', 0x0C},   {'$', 0x0E},   {'%', 0x10},   {'&', 0x12},
      {'(', 0x14},   {')', 0x16},   {'*', 0x18},   {'+', 0x2C},   {',', 0x1A},   {'.', 0x1C},   {'/', 0x1E},
      {':', 0x20},   {';', 0x22},   {'<', 0x2E},   {'=', 0x30},   {'>', 0x32},   {'?', 0x24},   {'@', 0x26},
      {'[', 0x27},   {'\\', 0x29},  {']', 0x2A},   {'^', 0x2B02}, {'_', 0x2B03}, {'`', 0x2B07}, {'{', 0x2B09},
      {'|', 0x2B0B}, {'}', 0x2B0D}, {'~', 0x2B0F},
  };
  for (auto [ch, code] : punct) t[static_cast<uint8_t>(ch)] = simple(code);
  t['\''] = unprintable(0x80);
  t['-'] = unprintable(0x82);
  for (int d = 0; d < 10; ++d) t['0' + d] = simple(static_cast<uint16_t>(0x36 + 2 * d));
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = simple(kJet4Letters[i]);
    t['a' + i] = simple(kJet4Letters[i]);
  }
  // Latin-1 symbols 0xA0..0xBF (0 marks the three handled below).
  const uint16_t symbols[32] = {0x0802, 0x2B10, 0x34A6, 0x34A7, 0x34A8, 0x34A9, 0x2B11, 0x34AA,
                                0x2B12, 0x34AB, 0,      0x3305, 0x34AC, 0,      0x34AD, 0x2B13,
                                0x34AE, 0x3304, 0x3A,   0x3C,   0x2B14, 0x34AF, 0x34B0, 0x34B1,
                                0x2B15, 0x38,   0,      0x3307, 0x3712, 0x3716, 0x371A, 0x2B16};
  for (int i = 0; i < 32; ++i)
    if (symbols[i]) t[0xA0 + i] = simple(symbols[i]);
  t[0xAA] = accented(simple(kJet4Letters['A' - 'A']), 0x03);  // ª
  t[0xAD] = unprintable(0x83);                                // soft hyphen
  t[0xBA] = accented(simple(kJet4Letters['O' - 'A']), 0x03);  // º
  const std::pair<uint8_t, CharCode> letters[] = {
      {0xC6, expansion(0x4A51, false)},  // Æ as "ae"
      {0xD0, accented(simple(kJet4Letters['D' - 'A']), 0x68)},
      {0xD8, accented(simple(kJet4Letters['O' - 'A']), 0x21)},
      {0xDE, expansion(0x6D57, false)},  // Þ as "th"
  };
  for (const auto& [b, code] : letters) {
    t[b] = code;
    t[b + 0x20] = code;
  }
  t[0xD7] = simple(0x3309);
  t[0xF7] = simple(0x330A);
  t[0xDF] = expansion(0x6B6B, true);  // ß as "ss"
  for (const Decomposition& d : kAccented) {
    if (d.cp > 0xFF) continue;
    const CharCode code = accented(simple(kJet4Letters[d.base - 'A']), kJet4Accents[d.accent]);
    t[d.cp] = code;
    if (has_lower_twin(d.cp)) t[d.cp + 0x20] = code;
  }
  // What Access's keys confirm (see "Certainty" above); the rest is read
  // off the tables.
  for (size_t b = 0; b < t.size(); ++b) {
    const auto ch = static_cast<uint32_t>(b);
    const bool alnum = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    t[b].sure = alnum ||
                std::string_view(" &(),./_~'-\x03").find(static_cast<char>(ch)) != std::string_view::npos ||
                ch == 0xDF || ch == 0xD8 || ch == 0xF8;
  }
  for (const Decomposition& d : kAccented)
    if (d.cp <= 0xFF && jet4_accent_sure(d.accent)) {
      t[d.cp].sure = true;
      if (has_lower_twin(d.cp)) t[d.cp + 0x20].sure = true;
    }
  return t;
}

CharCode jet4_code(uint32_t cp) {
  static const std::array<CharCode, 256> latin1 = make_jet4_latin1();
  if (cp <= 0xFF) return latin1[cp];
  // The letters Windows-1252 adds beyond Latin-1.
  switch (cp) {
    case 0x0152:
    case 0x0153:
      return unsure(expansion(0x6451, false));  // Œ œ as "oe"
    case 0x0160:
    case 0x0161:
      return unsure(accented(simple(kJet4Letters['S' - 'A']), kJet4Accents[Caron]));
    case 0x0178:  // Ÿ, the capital of ÿ
      return accented(simple(kJet4Letters['Y' - 'A']), kJet4Accents[Diaeresis]);
    case 0x017D:
    case 0x017E:
      return unsure(accented(simple(kJet4Letters['Z' - 'A']), kJet4Accents[Caron]));
    case 0x0192:
      return unsure(accented(simple(kJet4Letters['F' - 'A']), 0x7B));  // ƒ
    default:
      return CharCode{};
  }
}

// ------------------------------------------------------------------ both ----

constexpr size_t kMaxIndexedChars = 255;

// Code points of the text as indexed: at most 255 characters, trailing
// blanks dropped. `cps` is the caller's buffer, kept between calls.
void indexed_chars(std::string_view text, std::vector<uint32_t>& cps) {
  cps.clear();
  size_t pos = 0;
  while (pos < text.size() && cps.size() < kMaxIndexedChars) cps.push_back(next_code_point(text, pos));
  while (!cps.empty() && cps.back() == ' ') cps.pop_back();
}

std::string code_point_name(uint32_t cp) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
  return hex;
}

[[noreturn]] void no_code(const Column& col, uint32_t cp) {
  throw Error(ErrorCode::NotSupported, "",
              std::string("cannot build an index key for column '") + col.name + "': character " +
                  code_point_name(cp) + " has no known code in its sort order");
}

// Keeps count of what a key rests on while it is built: characters whose
// code is not confirmed, and expansions whose count of two decides the place
// of a later accent or unprintable character.
class Doubts {
 public:
  explicit Doubts(KeyCertainty& certainty) : certainty_(certainty) {}

  void add(uint32_t cp, const CharCode& c) {
    if (!c.sure) certainty_.doubt("the code of character " + code_point_name(cp) + " is not confirmed");
    if (!c.count_sure && !unsettled_) unsettled_ = cp;
  }
  // An accent or unprintable character is placed: places counted over an
  // expansion with a guessed count are guesses.
  void placed() {
    if (unsettled_)
      certainty_.doubt("the places that character " + code_point_name(*unsettled_) +
                       " takes before an accent or an unprintable character are not confirmed");
  }
  // Jet 3 counts places from the previous accent on: what came before it no
  // longer decides anything.
  void settled() { unsettled_.reset(); }

 private:
  KeyCertainty& certainty_;
  std::optional<uint32_t> unsettled_;
};

// The code of a letter of its own of Spanish Traditional (see "Spanish"
// above), with what Access's keys confirm of it.
CharCode own_letter_code(bool jet3, OwnLetter own) {
  CharCode c;
  switch (own.which) {
    case OwnLetter::Ch:
      c = jet3 ? simple(0x63) : simple(0x4E04);
      if (jet3) c.kind = Kind::Significant;  // as C, its first letter
      break;
    case OwnLetter::Ll:
      c = jet3 ? simple(0x6E) : unsure(simple(0x5F04));
      break;
    case OwnLetter::Enye:
    case OwnLetter::None:
      c = jet3 ? simple(0x71) : unsure(simple(0x63));
      break;
  }
  if (!own.usual_case) c.sure = false;
  // Its places before a later accent or unprintable character: never seen.
  c.count_sure = false;
  return c;
}

void jet3_key(std::vector<uint8_t>& out, const Column& col, const std::vector<uint32_t>& cps,
              SortOrder letters, KeyCertainty& certainty) {
  const auto& table = jet3_table();
  Doubts doubts(certainty);
  std::vector<uint8_t> nibbles;
  size_t significant = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    const uint32_t cp = cps[i];
    CharCode own;
    if (const OwnLetter o = own_letter_at(letters, cps, i); o.which != OwnLetter::None) {
      own = own_letter_code(true, o);
      i += o.length - 1;
    } else {
      const int b = cp1252_byte(cp);
      if (b < 0) no_code(col, cp);
      own = table[static_cast<size_t>(b)];
    }
    const CharCode& c = own;
    doubts.add(cp, c);
    if (c.kind == Kind::Accented && letters == SortOrder::SpanishTraditional)
      certainty.doubt("accents in Spanish Traditional keys are not confirmed");
    if (c.kind == Kind::Ignored) continue;
    out.insert(out.end(), c.bytes.begin(), c.bytes.begin() + c.len);
    if (c.kind == Kind::Significant) significant += c.count;
    if (c.kind != Kind::Accented) continue;
    doubts.placed();
    doubts.settled();
    if (nibbles.empty()) nibbles.push_back(0);
    nibbles.insert(nibbles.end(), significant, 2);
    significant = 0;
    nibbles.push_back(c.extra);
  }
  if (nibbles.empty()) {
    out.push_back(0x00);
    return;
  }
  nibbles.push_back(0);
  if (nibbles.size() % 2) nibbles.push_back(0);
  for (size_t i = 0; i < nibbles.size(); i += 2)
    out.push_back(static_cast<uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
}

// Whether cps[i] and cps[i + 2] would make one of Spanish Traditional's
// letters of their own but for the unprintable character between them
// (Access's keys do not say whether they still do).
bool split_own_letter(const std::vector<uint32_t>& cps, size_t i) {
  if (i + 2 >= cps.size()) return false;
  const Kind between = jet4_code(cps[i + 1]).kind;
  if (between != Kind::Unprintable && between != Kind::Ignored) return false;
  const uint32_t pair[] = {cps[i], cps[i + 2]};
  return own_letter_at(SortOrder::SpanishTraditional, pair, 0).which != OwnLetter::None;
}

void jet4_key(std::vector<uint8_t>& out, const Column& col, const std::vector<uint32_t>& cps,
              SortOrder letters, KeyCertainty& certainty) {
  Doubts doubts(certainty);
  std::vector<uint8_t> accents;
  std::vector<uint8_t> unprintables;
  size_t position = 0;  // characters written to the main part so far
  for (size_t i = 0; i < cps.size(); ++i) {
    const uint32_t cp = cps[i];
    CharCode c;
    if (const OwnLetter o = own_letter_at(letters, cps, i); o.which != OwnLetter::None) {
      c = own_letter_code(false, o);
      i += o.length - 1;
    } else {
      c = jet4_code(cp);
      if (letters == SortOrder::SpanishModern && (cp == 0xD1 || cp == 0xF1)) c.sure = false;
      if (letters == SortOrder::SpanishTraditional && split_own_letter(cps, i))
        certainty.doubt(
            "whether a letter pair with an unprintable character between makes one letter is not confirmed");
    }
    if (c.kind == Kind::Unknown) no_code(col, cp);
    doubts.add(cp, c);
    switch (c.kind) {
      case Kind::Unknown:
      case Kind::Ignored:
        break;
      case Kind::Simple:
      case Kind::Significant:
        out.insert(out.end(), c.bytes.begin(), c.bytes.begin() + c.len);
        position += c.count;
        break;
      case Kind::Accented:
        doubts.placed();
        out.insert(out.end(), c.bytes.begin(), c.bytes.begin() + c.len);
        accents.resize(std::max(accents.size(), position), 0x02);
        accents.push_back(c.extra);
        position += c.count;
        break;
      case Kind::Unprintable: {
        doubts.placed();
        const uint16_t where = static_cast<uint16_t>(0x8000 | (7 + 4 * position));
        unprintables.push_back(static_cast<uint8_t>(where >> 8));
        unprintables.push_back(static_cast<uint8_t>(where));
        unprintables.push_back(0x06);
        unprintables.push_back(c.extra);
        break;
      }
    }
  }
  out.push_back(0x01);
  while (!accents.empty() && accents.back() <= 0x02) accents.pop_back();
  out.insert(out.end(), accents.begin(), accents.end());
  if (!unprintables.empty()) {
    out.insert(out.end(), {0x01, 0x01, 0x01});
    out.insert(out.end(), unprintables.begin(), unprintables.end());
  }
  out.push_back(0x00);
}

// ------------------------------------------------------ Jet 3 Turkish ----
// A Jet 3 column may sort by another order of its language; its key is then
// the system's sort key: two bytes per character (script, weight), 01 01 01
// 01, the unprintable characters as in Jet 4's last section (position
// 0x8000 | 7 + 4 * characters before it, 06, code), 00. Known here only for
// the Turkish order (1055), and of it only what a sample's keys show: the
// letters A-Z (their capitals fold as in the other orders), the blank, the
// digit 2, the hyphen. "Atom" is 0E 02 0E 99 0E 7C 0E 51 01 01 01 01 00;
// "Z-order" ends 01 01 01 01 80 0B 06 82 00. Any other character has no known
// code, and its key is refused.

constexpr uint8_t kTurkishLetters[26] = {0x02, 0x09, 0x0A, 0x1A, 0x21, 0x23, 0x25, 0x2C, 0x32,
                                         0x35, 0x36, 0x48, 0x51, 0x70, 0x7C, 0x7E, 0x89, 0x8A,
                                         0x91, 0x99, 0x9F, 0xA2, 0xA4, 0xA6, 0xA7, 0xA9};

CharCode turkish_code(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') cp -= 0x20;
  if (cp >= 'A' && cp <= 'Z') return simple(static_cast<uint16_t>(0x0E00 | kTurkishLetters[cp - 'A']));
  switch (cp) {
    case ' ':
      return simple(0x0702);
    case '2':
      return simple(0x0C33);
    case '-':
      return unprintable(0x82);
    default:
      return CharCode{};
  }
}

void turkish_key(std::vector<uint8_t>& out, const Column& col, const std::vector<uint32_t>& cps) {
  std::vector<uint8_t> unprintables;
  size_t position = 0;
  for (uint32_t cp : cps) {
    const CharCode c = turkish_code(cp);
    if (c.kind == Kind::Unknown) no_code(col, cp);
    if (c.kind == Kind::Unprintable) {
      const uint16_t where = static_cast<uint16_t>(0x8000 | (7 + 4 * position));
      unprintables.insert(unprintables.end(),
                          {static_cast<uint8_t>(where >> 8), static_cast<uint8_t>(where), 0x06, c.extra});
      continue;
    }
    out.insert(out.end(), c.bytes.begin(), c.bytes.begin() + c.len);
    ++position;
  }
  out.insert(out.end(), {0x01, 0x01, 0x01, 0x01});
  out.insert(out.end(), unprintables.begin(), unprintables.end());
  out.push_back(0x00);
}

// ---------------------------------------------------------------- orders ----

enum class Table { General97, GeneralLegacy, Turkish97 };

// How a column's text is keyed: the code table, and the letters of its own
// the order adds to it.
struct Order {
  Table table;
  SortOrder letters = SortOrder::General;
};

// The order `col` sorts by; none, with the reason in `why`, for any order
// whose text keys are not known.
std::optional<Order> known_order(const Header& header, const Column& col, std::string* why) {
  // A column without its own sort order uses the database's.
  const uint16_t lcid = col.sort_order ? col.sort_order : header.sort_order;
  const uint8_t version = col.sort_order ? col.sort_version : header.sort_version;
  constexpr uint16_t kGeneral = 1033, kTurkish = 1055, kSpanishModern = 3082, kSpanishTraditional = 1034;
  const bool jet3 = header.version == Version::Jet3;
  if (jet3 && lcid == kTurkish) return Order{Table::Turkish97};  // ASCII only: the same in every code page
  const bool known = lcid == kGeneral || lcid == kSpanishModern || lcid == kSpanishTraditional;
  if (!known || (!jet3 && version != 0)) {
    if (why)
      *why = "its sort order (" + std::to_string(lcid) +
             (jet3 ? "" : ", version " + std::to_string(version)) + ") is not one whose text keys are known";
    return std::nullopt;
  }
  if (jet3 && (col.code_page ? col.code_page : header.code_page) != 1252) {
    if (why) *why = "text keys are known only for code page 1252";
    return std::nullopt;
  }
  return Order{jet3 ? Table::General97 : Table::GeneralLegacy, comparison_order(lcid)};
}

// The same; NotSupported for an order whose text keys are not known.
Order order_of(const Header& header, const Column& col) {
  std::string why;
  if (const std::optional<Order> order = known_order(header, col, &why)) return *order;
  throw Error(ErrorCode::NotSupported, "", "cannot build an index key for column '" + col.name + "': " + why);
}

}  // namespace

bool text_keys_known(const Header& header, const Column& col) {
  return known_order(header, col, nullptr).has_value();
}

bool text_keys_known(Version version, uint16_t lcid) {
  Header header;
  header.version = version;
  header.sort_order = lcid;
  header.code_page = 1252;
  Column col;
  col.sort_order = lcid;
  return text_keys_known(header, col);
}

void KeyCertainty::doubt(std::string what) {
  if (!sure) return;
  sure = false;
  reason = std::move(what);
}

void KeyCertainty::require(const Column& col) const {
  if (!sure)
    throw Error(ErrorCode::NotSupported, "",
                "cannot build an index key for column '" + col.name + "' for sure: " + reason);
}

void append_text_key(std::vector<uint8_t>& out, const Header& header, const Column& col,
                     std::string_view text, bool ascending, KeyCertainty& certainty) {
  const Order order = order_of(header, col);
  std::vector<uint32_t> cps;
  cps.reserve(std::min(text.size(), kMaxIndexedChars));
  indexed_chars(text, cps);
  const size_t start = out.size();
  if (order.table != Table::GeneralLegacy) {
    if (order.table == Table::General97) {
      jet3_key(out, col, cps, order.letters, certainty);
    } else {
      turkish_key(out, col, cps);
      // Read as the General order's (no sample has such an index).
      if (!ascending) certainty.doubt("descending Turkish text keys are not confirmed");
    }
    if (!ascending)
      for (size_t i = start; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~out[i]);
  } else {
    jet4_key(out, col, cps, order.letters, certainty);
    // Descending Jet 4 text: the whole ascending form inverted, then a 00
    // (no Access-made sample has such an index).
    if (!ascending) {
      certainty.doubt("descending Jet 4 text keys are not confirmed");
      for (size_t i = start; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~out[i]);
      out.push_back(0x00);
    }
  }
}

void append_text_key(std::vector<uint8_t>& out, const Header& header, const Column& col,
                     std::string_view text, bool ascending) {
  KeyCertainty certainty;
  append_text_key(out, header, col, text, ascending, certainty);
  certainty.require(col);
}

void append_text_key_start(std::vector<uint8_t>& out, const Header& header, const Column& col,
                           std::string_view start, bool ascending, KeyCertainty& certainty) {
  const Order order = order_of(header, col);
  const size_t begin = out.size();
  std::vector<uint32_t> cps;
  for (char ch : start) {
    const bool plain =
        (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ' ';
    if (!plain)
      throw Error(ErrorCode::InvalidArgument, "",
                  std::string("the start of a text key is known only for letters, digits and blanks, not '") +
                      ch + "'");
    cps.push_back(static_cast<uint8_t>(ch));
  }
  // A start ending in the first letter of a letter of its own (C, L) begins
  // the keys of two letters, one for each way the text goes on.
  if (!cps.empty()) {
    const uint32_t pair[] = {cps.back(),
                             cps.back() == 'c' || cps.back() == 'C' ? uint32_t{'h'} : uint32_t{'l'}};
    if (own_letter_at(order.letters, pair, 0).which != OwnLetter::None)
      throw Error(ErrorCode::InvalidArgument, "",
                  "in this sort order the keys of texts that start with '" + std::string(start) +
                      "' do not all begin alike");
  }
  for (size_t i = 0; i < cps.size(); ++i) {
    const uint32_t cp = cps[i];
    CharCode c;
    if (const OwnLetter o = own_letter_at(order.letters, cps, i); o.which != OwnLetter::None) {
      c = own_letter_code(order.table == Table::General97, o);
      if (!c.sure) certainty.doubt("the code of a letter of its own of this sort order is not confirmed");
      i += o.length - 1;
    } else {
      c = order.table == Table::General97   ? jet3_table()[cp]
          : order.table == Table::Turkish97 ? turkish_code(cp)
                                            : jet4_code(cp);
    }
    if (c.kind == Kind::Unknown) no_code(col, cp);
    out.insert(out.end(), c.bytes.begin(), c.bytes.begin() + c.len);
  }
  // Descending keys invert the main part byte by byte, in both versions.
  if (!ascending) {
    if (order.table != Table::General97)
      certainty.doubt("descending text keys of this order are not confirmed");
    for (size_t i = begin; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~out[i]);
  }
}

void append_text_key_start(std::vector<uint8_t>& out, const Header& header, const Column& col,
                           std::string_view start, bool ascending) {
  KeyCertainty certainty;
  append_text_key_start(out, header, col, start, ascending, certainty);
  certainty.require(col);
}

}  // namespace jet
