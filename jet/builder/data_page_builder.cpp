#include "jet/builder/data_page_builder.h"

#include <algorithm>

#include "jet/error.h"
#include "jet/storage/bytes.h"

namespace jet {

DataPageBuilder::DataPageBuilder(const Format& f, uint32_t number, uint32_t owner)
    : format_(&f), number_(number), page_(f.page_size, 0) {
  page_[0] = kPageData;
  page_[1] = 0x01;
  put_u32(page_, f.data_owner, owner);
  free_ = static_cast<uint16_t>(f.page_size - f.data_header_size());
  low_ = static_cast<uint16_t>(f.page_size);
  put_u16(page_, f.data_free, free_);
}

uint8_t DataPageBuilder::add(std::span<const uint8_t> row) {
  if (!fits(row.size())) throw Error(ErrorCode::InvalidArgument, "", "row does not fit the data page");
  const uint16_t start = static_cast<uint16_t>(low_ - row.size());
  std::copy(row.begin(), row.end(), page_.begin() + start);
  put_u16(page_, format_->data_row_table + 2u * rows_, start);
  low_ = start;
  free_ = static_cast<uint16_t>(free_ - row.size() - 2);
  const auto r = static_cast<uint8_t>(rows_++);
  put_u16(page_, format_->data_row_count, rows_);
  put_u16(page_, format_->data_free, free_);
  return r;
}

std::span<uint8_t> DataPageBuilder::row(uint8_t r) {
  if (r >= rows_) throw Error(ErrorCode::InvalidArgument, "", "no such row on the page");
  const size_t start = u16(page_, format_->data_row_table + 2u * r);
  const size_t end = r == 0 ? page_.size() : u16(page_, format_->data_row_table + 2u * (r - 1));
  return std::span<uint8_t>(page_).subspan(start, end - start);
}

}  // namespace jet
