// The rows a statement gives, as the query tests compare them: each row its
// values' JSON joined by '|', in the record set's order.
#pragma once

#include <string>
#include <vector>

#include "jet/database.h"
#include "tools/dump/canonical_json.h"

namespace querytest {

inline std::vector<std::string> statement_rows(jet::Database& db, const std::string& sql,
                                               const jet::Params& p = {}) {
  auto rs = db.open_recordset(sql, p);
  std::vector<std::string> out;
  for (rs->move_first(); !rs->eof(); rs->move_next()) {
    std::string r;
    for (size_t i = 0; i < rs->fields().size(); ++i) r += (i ? "|" : "") + jetdump::value_json(rs->field(i));
    out.push_back(r);
  }
  return out;
}

}  // namespace querytest
