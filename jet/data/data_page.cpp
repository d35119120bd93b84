#include "jet/data/data_page.h"

#include <string>

namespace jet {

DataPage::DataPage(const Pager& pager, uint32_t number, PageRef page)
    : pager_(&pager), number_(number), page_(std::move(page)) {
  const Format& f = pager.format();
  if ((*page_)[0] != kPageData)
    pager.corrupt(number, "expected a data page, found page type " + std::to_string((*page_)[0]));
  row_count_ = u16(bytes(), f.data_row_count);
  const size_t table_end = f.data_row_table + 2u * row_count_;
  if (table_end > f.page_size)
    pager.corrupt(number, "row count " + std::to_string(row_count_) + " does not fit the page");
}

Slot DataPage::slot(uint16_t r) const {
  const Format& f = pager_->format();
  const uint16_t raw = u16(bytes(), f.data_row_table + 2u * r);
  Slot s;
  s.flags = raw & static_cast<uint16_t>(~kSlotOffsetMask);
  s.start = raw & kSlotOffsetMask;
  s.end = r == 0 ? static_cast<uint16_t>(f.page_size)
                 : static_cast<uint16_t>(u16(bytes(), f.data_row_table + 2u * (r - 1)) & kSlotOffsetMask);
  const size_t table_end = f.data_row_table + 2u * row_count_;
  if (s.start < table_end || s.start > s.end || s.end > f.page_size)
    pager_->corrupt(number_, "row " + std::to_string(r) + " has bad bounds [" + std::to_string(s.start) +
                                 ", " + std::to_string(s.end) + ")");
  return s;
}

RowRef read_row(const Pager& pager, RowPointer where, const char* what) {
  DataPage page(pager, where.page, pager.read(where.page));
  if (where.row >= page.row_count())
    pager.corrupt(where.page, std::string(what) + " refers to row " + std::to_string(where.row) +
                                  " but the page has " + std::to_string(page.row_count()) + " rows");
  Slot s = page.slot(where.row);
  return RowRef{page.page(), page.row(s), s.flags};
}

}  // namespace jet
