// Every live row of a table as one text of its canonical values, keyed by
// the row's identity: what deletion tests compare before and after.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/rows/row_decoder.h"
#include "tools/dump/canonical_json.h"

namespace testsupport {

using RowTexts = std::map<jet::RowId, std::string>;

inline RowTexts row_texts(const jet::Database& db, const jet::TableDef& t) {
  RowTexts out;
  jet::RowDecoder dec(jet::pager_of(db), t);
  std::vector<jet::Value> row;
  jet::scan_rows(db, t, [&](const jet::RowLocation& loc) {
    dec.decode(loc.bytes, loc.data_page, row);
    std::string s;
    for (const auto& v : row) s += jetdump::value_json(v) + ",";
    out[loc.id] = std::move(s);
  });
  return out;
}

}  // namespace testsupport
