// Long values (Memo, OLE) of one column going out of the row: one row on an
// LVAL page when the data fits a row, else a chain of page-sized rows. The
// column's LVAL pages are kept apart from the table's data pages, each in
// the column's own usage maps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/builder/data_page_builder.h"
#include "jet/builder/page_file.h"
#include "jet/storage/format.h"

namespace jet {

// Values up to this many bytes stay in the row when it has room, as Access
// keeps them.
inline constexpr size_t kMaxInlineLongValue = 64;

// The reference of a value stored inline: 12-byte header, then the data.
std::string inline_long_value(std::string_view data);

class LongValueWriter {
 public:
  LongValueWriter(const Format& format, PageFile& file);

  // Writes `data` to LVAL pages and returns the 12-byte reference.
  std::string store(std::string_view data);

  // Writes the page still being filled.
  void flush();

  // Every LVAL page of the column, ascending; and those with room left.
  const std::vector<uint32_t>& pages() const { return pages_; }
  const std::vector<uint32_t>& pages_with_room() const { return roomy_; }

 private:
  // Places one row on the current page (a new one when it does not fit) and
  // returns its row pointer (page << 8 | row).
  uint32_t place(std::string_view row);
  void close_current();

  const Format* format_;
  PageFile* file_;
  std::optional<DataPageBuilder> current_;
  std::vector<uint32_t> pages_;
  std::vector<uint32_t> roomy_;
};

}  // namespace jet
