// The usage-map rows of a build: every table, index and long-value column
// gets its rows on shared map pages (owner 0) when it is defined, so that
// the tdef can point at them; their contents are filled in at the end.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/builder/data_page_builder.h"
#include "jet/builder/page_file.h"
#include "jet/storage/bytes.h"
#include "jet/storage/format.h"

namespace jet {

class MapPool {
 public:
  MapPool(const Format& format, PageFile& file);

  // A new map row (empty inline map until filled).
  RowPointer allocate();
  // Fills the row at `where` with the map of `pages` (ascending).
  void fill(RowPointer where, std::span<const uint32_t> pages);
  // Writes every map page.
  void write_all();

 private:
  DataPageBuilder& page_of(RowPointer where);

  const Format* format_;
  PageFile* file_;
  std::vector<DataPageBuilder> pages_;
};

}  // namespace jet
