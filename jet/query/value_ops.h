// Jet's rules for values in expressions: comparison across number types and
// of texts (through the collation), three-valued logic, arithmetic,
// concatenation, LIKE, and the equality key that hashes agree with.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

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

// + - * / on two non-NULL numbers (+ on two texts concatenates); Byte,
// Integer and Long give a Long when the result fits, else a Double; a
// Currency with integers stays Currency for + and -; / gives a Double.
// Throws InvalidArgument on division by zero or a text operand.
Value arithmetic(int op /* '+', '-', '*', '/' */, const Value& a, const Value& b);

// The text form & uses: NULL is "", numbers as Jet prints them.
std::string text_of(const Value& v);

// Reads a text as a number (blanks around, a sign, decimals, an exponent);
// false when it is not one.
bool text_to_number(std::string_view text, Value& out);

// Jet's LIKE: * any run, ? one character, # one digit, [abc] [a-z] [!abc]
// one character of (not of) a set; letters compare as the collation does,
// and a range of letters holds the letters that sort between its ends in
// `order` ("[a-c]" holds á; in Spanish Traditional "[m-o]" holds ñ). A
// pattern is matched character by character: CH and LL are two.
bool like_match(std::string_view text, std::string_view pattern, SortOrder order = SortOrder::General);

}  // namespace jet::query
