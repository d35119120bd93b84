#include "jet/query/delete_statement.h"

#include "jet/query/lexer.h"
#include "jet/schema/table_def.h"

namespace jet {

std::optional<std::string> delete_selection(std::string_view sql) {
  const std::vector<query::Token> t = query::tokenize(sql);
  if (t.empty() || t[0].kind != query::TokenKind::Word || !names_equal(t[0].text, "DELETE"))
    return std::nullopt;
  size_t i = 1;
  // DELETE *, DELETE t.* and DELETE t.col, ... all delete whole rows in Jet.
  while (i < t.size() && t[i].kind != query::TokenKind::End &&
         !(t[i].kind == query::TokenKind::Word && names_equal(t[i].text, "FROM")))
    ++i;
  if (i >= t.size() || t[i].kind == query::TokenKind::End)
    query::syntax_error(t.back(), sql, "DELETE needs FROM and a table");
  // The rest, from FROM on, is exactly a SELECT's FROM and WHERE: the
  // parser of SELECT reads it, parameters included.
  return "SELECT * " + std::string(sql.substr(t[i].pos));
}

}  // namespace jet
