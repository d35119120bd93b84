// Page access above a File: validates the header, knows the page size and
// count, and keeps a bounded LRU cache of pages so that memory stays flat
// whatever the size of the file.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/error.h"
#include "jet/storage/file.h"
#include "jet/storage/format.h"
#include "jet/storage/header.h"

namespace jet {

using Page = std::vector<uint8_t>;
using PageRef = std::shared_ptr<const Page>;

class Pager {
 public:
  // Default cache limit, in bytes. Keeps a full scan of any file well inside
  // a few tens of megabytes.
  static constexpr size_t kDefaultCacheBytes = 16u << 20;

  explicit Pager(std::unique_ptr<File> file, size_t cache_bytes = kDefaultCacheBytes);

  const Header& header() const { return header_; }
  const Format& format() const { return *format_; }
  uint32_t page_size() const { return format_->page_size; }
  uint32_t page_count() const { return page_count_; }
  const std::string& file_name() const { return file_->name(); }

  // Returns page `n`, throwing Corrupt when it lies past the end of the file.
  // Page 0 is returned as stored (masked).
  PageRef read(uint32_t n) const;

  // A page that must be of the given type (and, when owner != 0, owned by it).
  PageRef read_typed(uint32_t n, uint8_t type, const char* what) const;

  [[noreturn]] void corrupt(int64_t page, const std::string& detail) const;

  // The file underneath, for taking and giving back write access.
  File& file() { return *file_; }
  const File& file() const { return *file_; }

  // Writes page `n` through to the file and keeps the cache in step.
  // REQUIRES: file().write_held(), bytes.size() == page_size(), n < page_count().
  void write(uint32_t n, const Page& bytes);

  // Forgets every cached page and re-reads the file's length, so that the
  // next reads see what other programs wrote meanwhile.
  void refresh();

  size_t cached_bytes() const { return lru_.size() * page_size(); }

 private:
  std::unique_ptr<File> file_;
  Header header_;
  const Format* format_ = nullptr;
  uint32_t page_count_ = 0;
  size_t cache_pages_;

  struct Slot {
    PageRef page;
    std::list<uint32_t>::iterator pos;
  };
  mutable std::list<uint32_t> lru_;  // most recent first
  mutable std::unordered_map<uint32_t, Slot> cache_;
};

}  // namespace jet
