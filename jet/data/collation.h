// Jet text comparison by sort order: case does not count, accents do
// ('a' = 'A', 'á' <> 'a'). The one rule for the SQL executor, the lookup
// hashes and anything else that decides whether two texts are equal or
// which comes first; and the one place that says which letters a sort
// order has of its own, for the index keys as well.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace jet {

// The sort orders whose comparison of texts the engine knows. Spanish
// Modern (3082) compares as General does: Access's keys in it are the
// General keys, Ñ among them an N with an accent. Spanish Traditional
// (1034) has three letters of its own: CH after C, LL after L, Ñ after N.
enum class SortOrder : uint8_t { General, SpanishModern, SpanishTraditional };

// The order texts compare by in a file or column of sort order `lcid`:
// General for 1033 and for any order whose own rules the engine does not
// know (what else sets such an order apart is not known either).
SortOrder comparison_order(uint16_t lcid);

// A letter of its own that an order sorts between two General letters.
struct OwnLetter {
  enum Which : uint8_t { None, Ch, Ll, Enye } which = None;
  uint8_t length = 0;      // code points it takes: 2 for CH and LL, 1 for Ñ; 0 for None
  bool usual_case = true;  // false for "cH" and "lL", whose reading as one letter is a guess
};

// The letter of its own of `order` that begins at cps[i] (code points),
// or None.
OwnLetter own_letter_at(SortOrder order, std::span<const uint32_t> cps, size_t i);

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
// In Spanish Traditional its own letters sort after the General letter they
// follow ("cz" < "ch" < "d", "lz" < "ll" < "m", "nz" < "ñ" < "o"); they are
// equal to what is equal to them in General, so that equality (and with it
// every hash of texts) is the same in all orders, only the order differs.
std::weak_ordering compare_text(std::string_view a, std::string_view b, SortOrder order = SortOrder::General);

inline bool text_equal(std::string_view a, std::string_view b) {
  return compare_text(a, b) == 0;
}

// A byte string with text_equal(a, b) <=> collation_key(a) == collation_key(b)
// and compare_text(a, b, order) the bytewise order of the keys: for hashing
// and for sorting many texts.
std::string collation_key(std::string_view text, SortOrder order = SortOrder::General);

// The lower-case form of a code point as the comparison sees it: two single
// characters are equal exactly when their folded forms are (LIKE uses it).
uint32_t fold_case(uint32_t cp);

}  // namespace jet
