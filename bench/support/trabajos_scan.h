// The baseline most benchmarks measure against: one full scan of trabajos
// (or of the tables a query reads) by the engine, every column of every row
// decoded.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/rows/row_decoder.h"

namespace bench {

// Every column of every row of each of `tables`, decoded.
inline void scan_tables(const std::filesystem::path& file, const std::vector<std::string>& tables) {
  auto db = jet::Database::open(file);
  for (const auto& name : tables) {
    const jet::TableDef& t = db->table(name);
    jet::RowDecoder dec(jet::pager_of(*db), t);
    std::vector<jet::Value> row;
    int64_t n = 0;
    jet::scan_rows(*db, t, [&](const jet::RowLocation& loc) {
      dec.decode(loc.bytes, loc.data_page, row);
      ++n;
    });
    if (n == 0) throw std::runtime_error("table " + name + " is empty");
  }
}

inline void scan_trabajos(const std::filesystem::path& file) {
  scan_tables(file, {"trabajos"});
}

}  // namespace bench
