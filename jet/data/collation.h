// Jet text comparison under the "General" sort order: case does not count,
// accents do ('a' = 'A', 'á' <> 'a'). The one rule for the SQL executor, the
// lookup hashes and anything else that decides whether two texts are equal.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace jet {

// Compares two texts (WTF-8) the way Jet does:
// - letters compare without regard to case, across Latin-1, Latin Extended-A,
//   Greek and Cyrillic;
// - an accented letter sorts right after its base letter but is never equal
//   to it; accents are weighed only when the texts agree letter for letter
//   ("ab" < "áb" < "ac");
// - the apostrophe, the hyphen and control characters are weighed last, as
//   in Jet 4's General order ("co-op" sorts beside "coop" and differs from it);
// - trailing blanks do not count ("A " = "A"), as in Jet's index keys;
// - blank < punctuation and symbols < digits < Latin letters < other scripts.
// Equality is exact under these rules; the order among punctuation marks
// follows their code points (Jet's own tables are not reproduced there).
std::weak_ordering compare_text(std::string_view a, std::string_view b);

inline bool text_equal(std::string_view a, std::string_view b) {
  return compare_text(a, b) == 0;
}

// A byte string with text_equal(a, b) <=> collation_key(a) == collation_key(b)
// and compare_text(a, b) the bytewise order of the keys: for hashing and for
// sorting many texts.
std::string collation_key(std::string_view text);

// The lower-case form of a code point as the comparison sees it: two single
// characters are equal exactly when their folded forms are (LIKE uses it).
uint32_t fold_case(uint32_t cp);

}  // namespace jet
