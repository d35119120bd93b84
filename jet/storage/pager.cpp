#include "jet/storage/pager.h"

namespace jet {

Pager::Pager(std::unique_ptr<File> file, size_t cache_bytes) : file_(std::move(file)) {
  const uint64_t size = file_->size();
  if (size == 0) throw Error(ErrorCode::Corrupt, file_->name(), "the file is empty");
  std::vector<uint8_t> probe(std::min<uint64_t>(size, kHeaderProbeSize));
  file_->read(0, probe);
  header_ = decode_header(probe, file_->name());
  format_ = &header_.format();
  const uint32_t ps = format_->page_size;
  if (size < 3ull * ps)
    throw Error(ErrorCode::Corrupt, file_->name(),
                "the file is truncated: " + std::to_string(size) + " bytes, less than the three pages every database has");
  if (size % ps != 0)
    throw Error(ErrorCode::Corrupt, file_->name(),
                "the file is truncated: its length " + std::to_string(size) + " is not a whole number of " +
                    std::to_string(ps) + "-byte pages");
  if (size / ps > 0xFFFFFFull)
    throw Error(ErrorCode::Corrupt, file_->name(), "the file is larger than any Access database can be");
  page_count_ = static_cast<uint32_t>(size / ps);
  cache_pages_ = std::max<size_t>(cache_bytes / ps, 8);
}

PageRef Pager::read(uint32_t n) const {
  if (n >= page_count_)
    corrupt(-1, "reference to page " + std::to_string(n) + " past the end of the file (" +
                    std::to_string(page_count_) + " pages)");
  auto it = cache_.find(n);
  if (it != cache_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second.pos);
    return it->second.page;
  }
  // A full cache gives up its least recent page; when nobody else holds
  // that page any more its buffer takes the new one (no allocation, no
  // zero fill: random reads of a large file are mostly misses).
  std::shared_ptr<Page> page;
  if (cache_.size() >= cache_pages_) {
    auto victim = cache_.find(lru_.back());
    if (victim != cache_.end() && victim->second.page.use_count() == 1)
      page = std::const_pointer_cast<Page>(std::move(victim->second.page));
    if (victim != cache_.end()) cache_.erase(victim);
    lru_.pop_back();
  }
  if (!page || page->size() != page_size()) page = std::make_shared<Page>(page_size());
  file_->read(static_cast<uint64_t>(n) * page_size(), *page);
  lru_.push_front(n);
  cache_.emplace(n, Slot{page, lru_.begin()});
  return page;
}

PageRef Pager::read_typed(uint32_t n, uint8_t type, const char* what) const {
  PageRef p = read(n);
  if ((*p)[0] != type)
    corrupt(n, std::string("expected ") + what + " page (type " + std::to_string(type) + "), found type " +
                   std::to_string((*p)[0]));
  return p;
}

void Pager::write(uint32_t n, const Page& bytes) {
  if (bytes.size() != page_size() || n >= page_count_)
    throw Error(ErrorCode::InvalidArgument, file_->name(), "bad page write", n);
  file_->write(static_cast<uint64_t>(n) * page_size(), bytes);
  auto it = cache_.find(n);
  if (it != cache_.end()) it->second.page = std::make_shared<Page>(bytes);
}

void Pager::refresh() {
  cache_.clear();
  lru_.clear();
  const uint64_t size = file_->size();
  const uint32_t ps = page_size();
  if (size < 3ull * ps || size % ps != 0 || size / ps > 0xFFFFFFull)
    throw Error(ErrorCode::Corrupt, file_->name(), "the file changed length to " + std::to_string(size) + " bytes");
  page_count_ = static_cast<uint32_t>(size / ps);
}

void Pager::corrupt(int64_t page, const std::string& detail) const {
  throw Error(ErrorCode::Corrupt, file_->name(), detail, page);
}

}  // namespace jet
