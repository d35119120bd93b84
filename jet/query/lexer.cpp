/*
 * Turns a statement's text into a list of tokens in one pass from left to right. The first byte
 * after any blanks picks the branch of tokenize, which reads its token to the end and leaves i
 * just past it. The list closes with an End token even for an empty text, so a returned list is
 * never empty. Errors met while splitting go through lex_error; syntax_error is for a caller that
 * already holds a token, and it quotes that token by way of describe.
 */
#include "jet/query/lexer.h"

#include "jet/error.h"

namespace jet::query {
namespace {

bool is_word_start(unsigned char c) {
  // Bytes from 0x80 up count as letters, so a name with multi-byte UTF-8 characters stays in one
  // word.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool is_word_char(unsigned char c) {
  return is_word_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool is_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

[[noreturn]] void lex_error(size_t pos, const std::string& what) {
  throw Error(ErrorCode::InvalidArgument, "",
              "syntax error at position " + std::to_string(pos + 1) + ": " + what);
}

}  // namespace

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  bool glued = false;
  while (true) {
    const size_t before = i;
    while (i < s.size() && is_blank(static_cast<unsigned char>(s[i]))) ++i;
    // If no blank was skipped, the token touches the previous one. The first token is never glued,
    // as nothing stands before it.
    glued = (i == before) && !out.empty();
    Token t;
    t.pos = i;
    t.glued = glued;
    if (i >= s.size()) {
      t.kind = TokenKind::End;
      out.push_back(std::move(t));
      return out;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (is_word_start(c)) {
      size_t j = i;
      while (j < s.size() && is_word_char(static_cast<unsigned char>(s[j]))) ++j;
      // Left$(, Mid$(, Format$(: the text forms of functions.
      if (j + 1 < s.size() && s[j] == '$' && s[j + 1] == '(') ++j;
      t.kind = TokenKind::Word;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (is_digit(c) ||
               (c == '.' && i + 1 < s.size() && is_digit(static_cast<unsigned char>(s[i + 1])) &&
                !(glued && !out.empty() &&
                  (out.back().kind == TokenKind::Word || out.back().kind == TokenKind::Bracketed)))) {
      // A point opens a number only when a digit follows and no name is glued before it: t.5 gives
      // t, the symbol . and the integer 5, while t .5 gives t and the decimal .5.
      size_t j = i;
      bool decimal = false;
      while (j < s.size() && is_digit(static_cast<unsigned char>(s[j]))) ++j;
      if (j < s.size() && s[j] == '.') {
        decimal = true;
        ++j;
        while (j < s.size() && is_digit(static_cast<unsigned char>(s[j]))) ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        // k looks ahead so that j moves only when the exponent has a digit: 1e-5 is read whole,
        // but in 1e+ j stays on the e and the check below refuses it.
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && is_digit(static_cast<unsigned char>(s[k]))) {
          decimal = true;
          j = k;
          while (j < s.size() && is_digit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      // Refused here, or 12abc would split into a number and a name; the message quotes '12a'.
      if (j < s.size() && is_word_start(static_cast<unsigned char>(s[j])))
        lex_error(i, "'" + std::string(s.substr(i, j + 1 - i)) + "' is not a number");
      t.kind = decimal ? TokenKind::Decimal : TokenKind::Integer;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (c == '[') {
      // Brackets nest: Access stores a parameter named after a form's
      // control as [Forms![Form name]!Control].
      size_t close = i + 1;
      // The literal ends where depth returns to 0: [Forms![A]!B] yields the text Forms![A]!B.
      // Running out of text leaves close at s.size(), which is the error case.
      for (int depth = 1; close < s.size(); ++close) {
        if (s[close] == '[') ++depth;
        if (s[close] == ']' && --depth == 0) break;
      }
      if (close >= s.size()) lex_error(i, "'[' without its ']'");
      t.kind = TokenKind::Bracketed;
      t.text = std::string(s.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '\'' || c == '"') {
      size_t j = i + 1;
      std::string text;
      while (true) {
        if (j >= s.size())
          lex_error(i, std::string("text literal without its closing ") + static_cast<char>(c));
        if (static_cast<unsigned char>(s[j]) == c) {
          // A doubled quote stands for one: 'it''s' yields it's. The other kind of quote is an
          // ordinary character here.
          if (j + 1 < s.size() && static_cast<unsigned char>(s[j + 1]) == c) {
            text.push_back(static_cast<char>(c));
            j += 2;
            continue;
          }
          break;
        }
        text.push_back(s[j++]);
      }
      t.kind = TokenKind::String;
      t.text = std::move(text);
      i = j + 1;
    } else if (c == '#') {
      // The first # after the opening one ends the literal; whether the text between is a date is
      // not checked here.
      const size_t close = s.find('#', i + 1);
      if (close == std::string_view::npos) lex_error(i, "date literal without its closing #");
      t.kind = TokenKind::Date;
      t.text = std::string(s.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '?') {
      t.kind = TokenKind::Question;
      t.text = "?";
      ++i;
    } else {
      static constexpr std::string_view kTwo[] = {"<>", "<=", ">=", "!="};
      t.kind = TokenKind::Symbol;
      bool two = false;
      // Pairs are tried before single characters, otherwise <= would come out as < and =. != is in
      // the list only to be refused as a whole, since ! and = are both valid symbols alone.
      for (auto op : kTwo)
        if (s.substr(i, 2) == op) {
          t.text = std::string(op);
          two = true;
        }
      if (two && t.text == "!=") lex_error(i, "'!=' is not Jet SQL; use <>");
      if (!two) {
        static constexpr std::string_view kOne = "=<>(),.*+-/&;\\^!";
        if (kOne.find(static_cast<char>(c)) == std::string_view::npos) {
          size_t len = 1;
          while (i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) ++len;
          lex_error(i, "'" + std::string(s.substr(i, len)) + "' is not understood");
        }
        t.text = std::string(1, static_cast<char>(c));
      }
      i += t.text.size();
    }
    out.push_back(std::move(t));
  }
}

std::string describe(const Token& t, std::string_view sql) {
  switch (t.kind) {
    case TokenKind::End:
      return "the end of the statement";
    case TokenKind::Bracketed:
      return "'[" + t.text + "]'";
    case TokenKind::String:
    case TokenKind::Date: {
      // sql must be the text the token was cut from: the byte at t.pos is the opening ', " or #,
      // which the token's own text no longer holds.
      const char q = sql[t.pos];
      const bool cut = t.text.size() > 30;
      return std::string(1, q) + t.text.substr(0, 30) + (cut ? "..." : "") + q;
    }
    default:
      return "'" + t.text + "'";
  }
}

void syntax_error(const Token& t, std::string_view sql, const std::string& what) {
  throw Error(
      ErrorCode::InvalidArgument, "",
      "syntax error at " + describe(t, sql) + " (position " + std::to_string(t.pos + 1) + "): " + what);
}

}  // namespace jet::query
