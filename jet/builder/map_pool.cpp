#include "jet/builder/map_pool.h"

#include "jet/builder/usage_map_writer.h"
#include "jet/error.h"

namespace jet {

MapPool::MapPool(const Format& format, PageFile& file) : format_(&format), file_(&file) {}

RowPointer MapPool::allocate() {
  const size_t len = usage_map_row_length(*format_);
  if (pages_.empty() || !pages_.back().fits(len)) pages_.emplace_back(*format_, file_->allocate(), 0);
  std::vector<uint8_t> empty(len, 0);
  const uint8_t r = pages_.back().add(empty);
  return RowPointer{pages_.back().number(), r};
}

DataPageBuilder& MapPool::page_of(RowPointer where) {
  for (auto& p : pages_)
    if (p.number() == where.page) return p;
  throw Error(ErrorCode::InvalidArgument, file_->name(), "usage map row on an unknown page");
}

void MapPool::fill(RowPointer where, std::span<const uint32_t> pages) {
  write_usage_map(*format_, *file_, pages, page_of(where).row(where.row));
}

void MapPool::write_all() {
  for (const auto& p : pages_) file_->write(p.number(), p.bytes());
}

}  // namespace jet
