// Splits a Jet SQL text into tokens: names (bare or [bracketed]), numbers,
// 'text' and "text" literals, #dates#, operators and punctuation, `?`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jet::query {

enum class TokenKind {
  Word,       // a bare name or keyword: text as written
  Bracketed,  // [a name]: text without the brackets
  Integer,    // digits only: text as written
  Decimal,    // digits with a point or an exponent
  String,     // 'x' or "x": text with doubled quotes undone
  Date,       // #...#: text between the hashes
  Symbol,     // = <> < > <= >= ( ) , . * + - / & ; \ ^ !
  Question,   // ?
  End,
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  size_t pos = 0;  // offset of the token's first character
  // True when the token follows the previous one with no blank between
  // ("t.col", not "t . col"), which dotted names need.
  bool glued = false;
};

// Throws InvalidArgument for an unterminated literal or a character that
// starts no token, naming its position.
std::vector<Token> tokenize(std::string_view sql);

// How a token is shown in messages: the text as written, quoted.
std::string describe(const Token& t, std::string_view sql);

// Throws jet::Error(InvalidArgument) "syntax error at <token> (position N):
// <what>"; position is 1-based, counted in bytes.
[[noreturn]] void syntax_error(const Token& t, std::string_view sql, const std::string& what);

}  // namespace jet::query
