// Parses the Jet SQL subset the engine runs into a SelectStmt (see
// Database::open_recordset for the grammar).
#pragma once

#include <string_view>

#include "jet/query/ast.h"

namespace jet::query {

// Throws InvalidArgument "syntax error at 'TOKEN' (position N): ..." naming
// the first token that is not understood; a statement other than a SELECT,
// a UNION of them or a TRANSFORM (DELETE, UPDATE, ...) is refused the same
// way.
SelectStmt parse_select(std::string_view sql);

// True when `source` reads as a statement (it starts with SELECT or
// PARAMETERS, or with a parenthesis) rather than a table or query name.
bool looks_like_statement(std::string_view source);

}  // namespace jet::query
