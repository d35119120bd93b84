#include "jet/builder/long_value_writer.h"

#include "jet/data/data_page.h"
#include "jet/error.h"
#include "jet/storage/bytes.h"

namespace jet {
namespace {

std::string reference(uint32_t length, uint8_t kind, uint32_t first) {
  if (length > 0x3FFFFFFF) throw Error(ErrorCode::InvalidArgument, "", "long value larger than 1 GiB");
  std::string r;
  append_u32(r, length | (static_cast<uint32_t>(kind) << 24));
  append_u32(r, first);
  append_u32(r, 0);
  return r;
}

// Access fills a page with one chunk of a chained value: 2036-byte rows in
// Jet 3, 4076-byte rows in Jet 4 (the 4-byte link included).
size_t chain_row_size(const Format& f) {
  return f.version == Version::Jet3 ? 2036 : 4076;
}

// Free space below which an LVAL page is left out of the column's free map.
size_t roomy_threshold(const Format& f) {
  return f.page_size / 8;
}

}  // namespace

std::string inline_long_value(std::string_view data) {
  std::string r = reference(static_cast<uint32_t>(data.size()), 0x80, 0);
  r.append(data);
  return r;
}

LongValueWriter::LongValueWriter(const Format& format, PageFile& file) : format_(&format), file_(&file) {}

void LongValueWriter::close_current() {
  if (!current_) return;
  file_->write(current_->number(), current_->bytes());
  if (current_->free_space() >= roomy_threshold(*format_) &&
      current_->row_count() < DataPageBuilder::kMaxRows)
    roomy_.push_back(current_->number());
  current_.reset();
}

uint32_t LongValueWriter::place(std::string_view row) {
  const auto* b = reinterpret_cast<const uint8_t*>(row.data());
  if (!current_ || !current_->fits(row.size())) {
    close_current();
    const uint32_t n = file_->allocate();
    current_.emplace(*format_, n, kLvalOwner);
    pages_.push_back(n);
  }
  const uint8_t r = current_->add(std::span<const uint8_t>(b, row.size()));
  return (current_->number() << 8) | r;
}

std::string LongValueWriter::store(std::string_view data) {
  const size_t max_row = format_->page_size - format_->data_header_size() - 2;
  if (data.size() <= max_row) return reference(static_cast<uint32_t>(data.size()), 0x40, place(data));

  // A chain: each row holds the pointer to the next one, then its data. The
  // rows are written from the last to the first, so that every row's
  // successor is known when it is written.
  const size_t chunk = chain_row_size(*format_) - 4;
  const size_t count = (data.size() + chunk - 1) / chunk;
  uint32_t next = 0;
  std::string row;
  for (size_t k = count; k-- > 0;) {
    const size_t start = k * chunk;
    const size_t n = std::min(chunk, data.size() - start);
    row.clear();
    append_u32(row, next);
    row.append(data.substr(start, n));
    if (n == chunk) {
      // A full chunk takes a page of its own.
      close_current();
      const uint32_t page = file_->allocate();
      DataPageBuilder full(*format_, page, kLvalOwner);
      const uint8_t r =
          full.add(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(row.data()), row.size()));
      file_->write(page, full.bytes());
      pages_.push_back(page);
      next = (page << 8) | r;
    } else {
      next = place(row);
    }
  }
  return reference(static_cast<uint32_t>(data.size()), 0x00, next);
}

void LongValueWriter::flush() {
  close_current();
}

}  // namespace jet
