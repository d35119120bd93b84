// Page access above a File: validates the header, knows the page size and
// count, decodes and encodes the pages of an encoded database (so that
// nothing above it knows), and keeps a bounded cache of pages so that memory
// stays flat whatever the size of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jet/error.h"
#include "jet/storage/file.h"
#include "jet/storage/format.h"
#include "jet/storage/header.h"

namespace jet {

using Page = std::vector<uint8_t>;
using PageRef = std::shared_ptr<const Page>;

// What a reader worked out from one image of a page and the pager keeps
// beside it (see Pager::peek). Each kind derives from this, passing the
// address of a tag of its own (a static member, `kKind`), and is found again
// with derived_as(), which checks the tag before it casts: the pager knows
// none of the kinds. (A tag rather than dynamic_cast: lookups look at a few
// index pages each, and the cast showed in their profile.)
struct PageDerived {
  virtual ~PageDerived() = default;
  const void* const kind;

 protected:
  explicit PageDerived(const void* tag) : kind(tag) {}
};

// `d` as the kind T, or null when it is none or another kind.
template <class T>
const T* derived_as(const PageDerived* d) {
  return d && d->kind == &T::kKind ? static_cast<const T*>(d) : nullptr;
}
template <class T>
std::shared_ptr<const T> derived_as(const std::shared_ptr<const PageDerived>& d) {
  return d && d->kind == &T::kKind ? std::static_pointer_cast<const T>(d) : nullptr;
}

class Pager {
 public:
  // Default cache limit, in bytes, for pages other than index pages; index
  // pages may take twice as much. Keeps a full scan of any file well inside
  // a few tens of megabytes.
  static constexpr size_t kDefaultCacheBytes = 16u << 20;

  explicit Pager(std::unique_ptr<File> file, size_t cache_bytes = kDefaultCacheBytes);

  const Header& header() const { return header_; }
  const Format& format() const { return *format_; }
  uint32_t page_size() const { return format_->page_size; }
  uint32_t page_count() const { return page_count_; }
  const std::string& file_name() const { return file_->name(); }
  // Whether every page after page 0 is stored encoded (header key not 0).
  bool encoded() const { return header_.db_key != 0; }

  // Returns page `n`, throwing Corrupt when it lies past the end of the file.
  // Pages of an encoded database come decoded; page 0 is returned as stored
  // (masked, never encoded).
  PageRef read(uint32_t n) const;

  // Page `n` and its stamp: a number that changes whenever the cached image
  // of the page may have changed (read again, written, the cache refreshed),
  // so that what a caller worked out from a page can be kept for as long as
  // the stamp stays the same.
  struct Stamped {
    PageRef page;
    uint64_t stamp;
  };
  Stamped read_stamped(uint32_t n) const;

  // Page `n` without taking a reference to it, together with what a reader
  // worked out from this image of it (the derived data, e.g. where the
  // entries of an index page lie; one kind per page type). Both stay valid
  // only until the next call that reads, writes or refreshes a page; the
  // derived data is dropped whenever the cached image changes. For readers
  // that look at one page at a time and come back to the same pages often.
  struct Peek {
    const Page* page;
    std::shared_ptr<const PageDerived>* derived;
  };
  Peek peek(uint32_t n) const;

  // A page that must be of the given type (and, when owner != 0, owned by it).
  PageRef read_typed(uint32_t n, uint8_t type, const char* what) const;

  [[noreturn]] void corrupt(int64_t page, const std::string& detail) const;

  // The file underneath, for taking and giving back write access. Once one
  // of its flushes has failed it takes no more writes or flushes (see
  // ending_writes_on_failed_flush()), whoever asks.
  File& file() { return *file_; }
  const File& file() const { return *file_; }

  // Writes page `n` through to the file (encoded with the page's own key in
  // an encoded database) and keeps the cache in step.
  // `derived`, when given, is what peek() readers would work out from the
  // new image (the writer knew it without reading the page again); it is
  // kept with the image when the page is cached. The cache takes the image
  // itself rather than a copy: once the write has succeeded, `bytes` holds
  // a spare buffer of the page's size (its contents unspecified) or is
  // empty. When the write fails, `bytes` and the cache are as they were.
  // REQUIRES: file().write_held(), bytes.size() == page_size(), n < page_count().
  void write(uint32_t n, Page&& bytes, std::shared_ptr<const PageDerived> derived = {});

  // Writes `bytes`, which lie at `offset` of page `n`, straight to the file
  // (encoded with the page's own key in an encoded database), leaving the
  // cache as it is: for writers that keep the cache in step themselves.
  // REQUIRES: file().write_held(), offset + bytes.size() <= page_size().
  void write_bytes(uint32_t n, size_t offset, std::span<const uint8_t> bytes);

  // Makes `bytes` the image of page `n` that every read sees, without
  // writing it to the file yet: the page stays in the cache (it is never
  // dropped to make room) until unpin(n), after its owner wrote it.
  // Takes the image as write() does. REQUIRES: file().write_held().
  void pin(uint32_t n, Page&& bytes, std::shared_ptr<const PageDerived> derived = {});
  // The pinned image of page `n`, or null when it is not pinned.
  PageRef pinned(uint32_t n) const;
  // Page `n` may leave the cache again: its image has reached the file.
  void unpin(uint32_t n);
  size_t pinned_count() const { return pinned_; }

  // Sets the u16 at `offset` of page `n` to `value` for every reader, the
  // file not having it yet: in the cached image now, and whenever the page
  // is read from the file again, until release_patches(n) after its owner
  // wrote it. For small changes of many pages (the slot flags of a group of
  // deletions), which need not keep whole pages in memory.
  // REQUIRES: file().write_held(), offset + 2 <= page_size().
  void patch(uint32_t n, uint16_t offset, uint16_t value);
  void release_patches(uint32_t n);
  size_t patched_pages() const { return patches_.size(); }

  // Forgets every cached page and re-reads the file's length, so that the
  // next reads see what other programs wrote meanwhile.
  // REQUIRES: no page is pinned or patched.
  void refresh();

  size_t cached_bytes() const { return (pools_[0].used + pools_[1].used) * page_size(); }

  // Page buffers given back by writers that are done with them, for the
  // next ones to copy pages into: a deletion edits a few pages, and taking
  // their buffers from here spares an allocation of a page each. Keeps a
  // few at most; an empty Page when it has none.
  Page spare_buffer() const;
  void give_back(Page&& buffer) const;

 private:
  std::unique_ptr<File> file_;
  Header header_;
  const Format* format_ = nullptr;
  uint32_t page_count_ = 0;

  // The cache: a table from page number to slot (0 = not cached), four
  // bytes a page of the file, so that finding a page is one memory access;
  // and the slots, given up in "clock" order (a page used since the hand
  // last passed it gets one more round), which keeps the pages in use
  // without the cost of an ordered list. Index pages have a pool of their
  // own: lookups and deletions come back to the same index pages again and
  // again, and a run over many data pages must not push them out.
  struct Slot {
    std::shared_ptr<Page> page;                  // kept when emptied, for the next page
    std::shared_ptr<const PageDerived> derived;  // see peek()
    uint64_t stamp = 0;
    uint32_t number = 0;
    bool filled = false;  // holds page `number`
    bool used = false;    // read since the hand last passed
    bool pinned = false;  // see pin(): newer than the file, never dropped
  };
  struct Pool {
    std::vector<Slot> slots;
    size_t limit = 0;  // most slots
    size_t used = 0;   // slots holding a page
    size_t hand = 0;
  };
  enum : uint32_t { kOtherPool = 0, kIndexPool = 1 };
  mutable std::vector<uint32_t> where_;  // (slot << 1 | pool) + 1
  mutable Pool pools_[2];
  mutable uint64_t next_stamp_ = 1;
  Page encode_buffer_;  // the encoded image of a page being written
  static constexpr size_t kSpareBuffers = 16;
  mutable std::vector<Page> spare_;  // see spare_buffer()
  void check_key() const;
  std::string partial_page_problem(uint64_t size) const;
  size_t pinned_ = 0;
  std::unordered_map<uint32_t, std::vector<std::pair<uint16_t, uint16_t>>> patches_;
  static void put_patch(Page& page, uint16_t offset, uint16_t value);
  void apply_patches(uint32_t n, Slot& slot);
  Slot& slot_of(uint32_t n) const;
  Slot& take_slot(uint32_t pool) const;
  void fill(Slot& slot, uint32_t pool, uint32_t n) const;
  Slot* cached_slot(uint32_t n) const;
  void replace_image(Slot& slot, Page&& bytes, std::shared_ptr<const PageDerived> derived);
};

}  // namespace jet
