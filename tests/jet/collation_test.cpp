#include "jet/data/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using jet::compare_text;

int sign(std::weak_ordering o) {
  return o < 0 ? -1 : o > 0 ? 1 : 0;
}

TEST(Collation, EqualityIgnoresCaseButNotAccents) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"a", "A", true},
      {"A", "a", true},
      {"O'BRIEN", "o'brien", true},
      {"\xC3\xA1", "a", false},        // á / a
      {"\xC3\xA1", "\xC3\x81", true},  // á / Á
      {"AVER\xC3\x8D"
       "A",
       "aver\xC3\xAD"
       "a",
       true},  // AVERÍA / avería
      {"AVER\xC3\x8D"
       "A",
       "AVERIA", false},
      {"\xC3\x91-01", "\xC3\xB1-01", true},  // Ñ-01 / ñ-01
      {"\xC3\x91-01", "N-01", false},
      {"\xC5\xA0"
       "a",
       "\xC5\xA1"
       "A",
       true},                          // Ša / šA (Latin Extended-A)
      {"\xD0\x94", "\xD0\xB4", true},  // Cyrillic Д / д
      {"\xCE\xA3", "\xCF\x83", true},  // Greek Σ / σ
      {"", "", true},
      {"", " ", true},  // trailing blanks do not count
      {"A  ", "a", true},
      {" A", "A", false},  // leading ones do
      {"", "A", false},
      {"OBRIEN", "O'BRIEN", false},  // the apostrophe counts, at the last level
      {"coop", "co-op", false},
      {"\xC3\x9F", "ss", false},       // ß is not "ss"
      {"\xC3\xA6", "ae", false},       // æ is not "ae"
      {"\xC3\x86", "\xC3\xA6", true},  // Æ / æ
      {"1", "\xC2\xB9", false},        // 1 / superscript one
      {"x\x01y", "xy", false},         // a control character counts, last
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jet::text_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(jet::collation_key(c.a) == jet::collation_key(c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(Collation, GeneralOrder) {
  // Each text sorts strictly before the next.
  const std::vector<std::string> ascending = {
      "",
      " !",  // a leading blank counts
      "!",
      "0",
      "10",  // text order, not numeric
      "9",
      "a",
      "A b",
      "ab",
      "\xC3\xA1"
      "b",  // áb: after ab (accent, second level), before ac (first level)
      "ac",
      "coop",
      "co-op",
      "cooq",
      "n",
      "\xC3\xB1",  // ñ
      "o",
      "z",
      "\xC3\xBE",  // þ, a letter after z
      "\xD0\xB0",  // Cyrillic а, another script
  };
  for (size_t i = 0; i + 1 < ascending.size(); ++i)
    EXPECT_EQ(sign(compare_text(ascending[i], ascending[i + 1])), -1)
        << ascending[i] << " < " << ascending[i + 1];
}

TEST(Collation, KeysOrderAsTheComparison) {
  std::vector<std::string> texts = {"",
                                    " ",
                                    "a",
                                    "A",
                                    "a ",
                                    "ab",
                                    "Ab",
                                    "\xC3\xA1",
                                    "\xC3\x81"
                                    "b",
                                    "b",
                                    "co-op",
                                    "coop",
                                    "CO-OP",
                                    "9",
                                    "10",
                                    "O'Brien",
                                    "OBRIEN",
                                    "\xC3\x9F",
                                    "ss",
                                    "st",
                                    "\xC3\xA6",
                                    "ae",
                                    "af",
                                    "x\x01y",
                                    "xy",
                                    "\xE2\x82\xAC",
                                    "$",
                                    "\xD0\x94",
                                    "\xED\xA0\x80"};
  for (const auto& a : texts)
    for (const auto& b : texts) {
      const int by_key = jet::collation_key(a).compare(jet::collation_key(b));
      EXPECT_EQ(sign(compare_text(a, b)), by_key < 0 ? -1 : by_key > 0 ? 1 : 0) << a << " / " << b;
      EXPECT_EQ(sign(compare_text(a, b)), -sign(compare_text(b, a))) << a << " / " << b;
    }
}

}  // namespace
