// Jet's rules for values in expressions: comparison across number types and
// of texts (through the collation), three-valued logic, arithmetic,
// concatenation, LIKE, and the equality key that hashes agree with.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/data/collation.h"
#include "jet/data/value.h"

namespace jet::query {

bool is_numeric_type(ColumnType t);  // Byte .. Double, DateTime, Numeric, Boolean
bool is_text_type(ColumnType t);     // Text, Memo

// The value as a double (numbers, dates, booleans as -1/0).
double as_double(const Value& v);

// Compares two non-NULL values as Jet does: numbers (and dates) by value
// whatever their types, texts by compare_text in the database's sort order
// `order`, binary bytewise, booleans as -1/0. Throws InvalidArgument "type
// mismatch" for a text against a number.
std::weak_ordering compare_values(const Value& a, const Value& b, SortOrder order = SortOrder::General);

// A byte string that is equal for two non-NULL values exactly when
// compare_values finds them equal (5 = 5.0 = 5 in Currency; 'a' = 'A'), in
// every sort order (they differ in order only, never in equality).
std::string equality_key(const Value& v);
// The same key appended to `out`, which can be reused from value to value
// without allocating.
void append_equality_key(const Value& v, std::string& out);

// Boolean results: a Boolean Value (i = 1 true, 0 false), or NULL.
Value make_bool(bool b);
Value null_bool();
// Truth of a condition's value: NULL and False are not true. Numbers are
// true when not zero; a text is a type mismatch.
bool is_true(const Value& v);

// + - * / on two non-NULL values (+ on two texts concatenates); a text
// with a number, or in - * /, is the number it reads as (a Double, read as
// regional_text_to_number reads it). Byte, Integer and Long give a Long
// when the result fits, else a Double; Currency with Currency, an integer
// or a Single gives Currency for + - *, computed exactly in units of
// 1/10000 (a product rounded half to even); / gives a Double. Throws
// InvalidArgument on division by zero, a text that is no number, a
// Currency overflow.
Value arithmetic(int op /* '+', '-', '*', '/' */, const Value& a, const Value& b);

// The text form & uses: NULL is "", numbers as Jet prints them.
std::string text_of(const Value& v);

// Reads a text as a number (blanks around, a sign, decimals, an exponent);
// false when it is not one.
bool text_to_number(std::string_view text, Value& out);
// The same for a text as the regional settings write numbers: with a
// decimal comma ("1.234,5"), the points before it separate thousands;
// without one, a point is the decimal point ("12.5", as Str writes it).
bool regional_text_to_number(std::string_view text, Value& out);

// Jet's LIKE: * any run, ? one character, # one digit, [abc] [a-z] [!abc]
// one character of (not of) a set; letters compare as the collation does,
// and a range of letters holds the letters that sort between its ends in
// `order` ("[a-c]" holds á; in Spanish Traditional "[m-o]" holds ñ). A
// pattern is matched character by character: CH and LL are two.
bool like_match(std::string_view text, std::string_view pattern, SortOrder order = SortOrder::General);

// A LIKE pattern read once, for the rows of a statement. Without a `*` a
// text is matched in one pass; with them, each run of elements between
// stars is looked for only where it first fits after the run before
// (leftmost), which is enough: every other element takes exactly one
// character. A run of plain characters is found in one pass over the text
// (Knuth-Morris-Pratt); one with ? # or [sets] is tried at each position,
// at most the text's length times the run's.
class LikePattern {
 public:
  // Throws InvalidArgument for a '[' without its ']'.
  explicit LikePattern(std::string_view pattern);
  ~LikePattern();
  LikePattern(const LikePattern&) = delete;
  LikePattern& operator=(const LikePattern&) = delete;
  // Letters in ranges compare as `order` sorts them (see like_match).
  bool matches(std::string_view text, SortOrder order = SortOrder::General) const;

  struct Element;  // one character's test, or a star

 private:
  // The runs of elements between stars: [begin, end) of elements_.
  struct Run {
    size_t begin, end;
    std::vector<size_t> border;  // plain characters only: KMP's table; else empty
  };
  bool run_at(const Run& r, const std::vector<uint32_t>& text, size_t at, SortOrder order) const;
  // Where run `r` first fits in text[from, end), or SIZE_MAX.
  size_t find_run(const Run& r, const std::vector<uint32_t>& text, size_t from, size_t end,
                  SortOrder order) const;
  std::vector<Element> elements_;
  std::vector<Run> runs_;
  bool leading_star_ = false, trailing_star_ = false;
};

}  // namespace jet::query
