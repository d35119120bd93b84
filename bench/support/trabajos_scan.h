// The baseline most benchmarks measure against: one full scan of trabajos
// by the engine, every column of every row decoded.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "jet/database.h"
#include "jet/rows/row_decoder.h"

namespace bench {

inline void scan_trabajos(const std::filesystem::path& file) {
  auto db = jet::Database::open(file);
  const jet::TableDef& t = db->table("trabajos");
  jet::RowDecoder dec(db->pager(), t);
  std::vector<jet::Value> row;
  int64_t n = 0;
  db->scan(t, [&](const jet::RowLocation& loc) {
    dec.decode(loc.bytes, loc.data_page, row);
    ++n;
  });
  if (n == 0) throw std::runtime_error("the table is empty");
}

}  // namespace bench
