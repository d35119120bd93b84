#include "jet/query/delete_statement.h"

#include "jet/database.h"
#include "jet/query/lexer.h"
#include "jet/schema/table_def.h"
#include "jet/write/delete_target.h"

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

size_t execute_delete(Database& db, std::string_view sql, const Params& params) {
  std::optional<std::string> select = delete_selection(sql);
  if (!select) throw Error(ErrorCode::InvalidArgument, db.file_name(), "not a DELETE statement");
  auto rs = db.open_recordset(*select, params);
  if (!rs->updatable())
    throw Error(ErrorCode::NotSupported, db.file_name(),
                "DELETE needs a selection of rows of one table; this one joins tables or combines rows");
  // A system table is refused even when the selection is empty.
  check_deletable(db.pager(), db.catalog(), *rs->base_table());
  size_t deleted = 0;
  try {
    while (!rs->eof()) {
      try {
        rs->delete_current();
        ++deleted;
      } catch (const Error& e) {
        // Deleted by another program since the selection was made: the row
        // is gone, as the statement wants.
        if (e.code() != ErrorCode::RowDeleted) throw;
      }
      rs->move_next();
    }
  } catch (...) {
    db.end_writes();
    throw;
  }
  db.end_writes();
  return deleted;
}

}  // namespace jet
