#include "jet/storage/pager.h"

#include "jet/storage/bytes.h"
#include "jet/storage/rc4.h"

namespace jet {

Pager::Pager(std::unique_ptr<File> file, size_t cache_bytes)
    : file_(ending_writes_on_failed_flush(std::move(file))) {
  const uint64_t size = file_->size();
  if (size == 0) throw Error(ErrorCode::Corrupt, file_->name(), "the file is empty");
  std::vector<uint8_t> probe(std::min<uint64_t>(size, kHeaderProbeSize));
  file_->read(0, probe);
  header_ = decode_header(probe, file_->name());
  format_ = &header_.format();
  const uint32_t ps = format_->page_size;
  if (size < 3ull * ps)
    throw Error(ErrorCode::Corrupt, file_->name(),
                "the file is truncated: " + std::to_string(size) +
                    " bytes, less than the three pages every database has");
  if (size % ps != 0) throw Error(ErrorCode::Corrupt, file_->name(), partial_page_problem(size));
  if (size / ps > 0xFFFFFFull)
    throw Error(ErrorCode::Corrupt, file_->name(), "the file is larger than any Access database can be");
  page_count_ = static_cast<uint32_t>(size / ps);
  for (Pool& pool : pools_) pool.limit = std::max<size_t>(cache_bytes / ps, 8);
  pools_[kIndexPool].limit *= 2;
  if (encoded()) check_key();
}

// What the bytes past the last whole page of a file of `size` bytes are
// (size is not a whole number of pages). The file records nowhere how long
// it should be, so the bytes themselves tell: every page of a database that
// is not page 0 begins with its type (data, table definition, index, usage
// map: 1 to 5) and the byte 1, so a tail that begins so is the first part of
// a page, and the file was cut short; anything else (a few stray bytes,
// zeros, text) was added after the last page.
std::string Pager::partial_page_problem(uint64_t size) const {
  const uint32_t ps = page_size();
  const uint64_t whole = size / ps;
  const auto tail_size = static_cast<size_t>(size % ps);
  Page tail(tail_size);
  file_->read(whole * ps, tail);
  if (encoded()) apply_page_key(header_.db_key, static_cast<uint32_t>(whole), tail);
  const bool page_start = tail_size >= 2 && tail[0] >= kPageData && tail[0] <= kPageUsageMap && tail[1] == 1;
  const std::string length = "its length " + std::to_string(size) + " is not a whole number of " +
                             std::to_string(ps) + "-byte pages";
  if (page_start)
    return "the file is truncated: " + length + ", and its last page (page " + std::to_string(whole) +
           ") breaks off after " + std::to_string(tail_size) + " of its bytes";
  return "the file is longer than its pages: " + length + ", and " +
         (tail_size == 1 ? std::string("1 byte that begins no page follows")
                         : std::to_string(tail_size) + " bytes that begin no page follow") +
         " its last page (page " + std::to_string(whole - 1) + ")";
}

// A wrong key (a damaged header) turns every page into noise. The catalog's
// definition is always page 2, a table definition of a system table, so its
// first bytes tell at once whether the key decodes the pages, before
// anything is read through it.
void Pager::check_key() const {
  Page page(page_size());
  file_->read(2ull * page_size(), page);
  apply_page_key(header_.db_key, 2, page);
  if (page[0] != kPageTdef || page[format_->tdef_table_type] != 'S')
    throw Error(ErrorCode::Corrupt, file_->name(),
                "the database is encoded, and its pages do not decode with the key in its header "
                "(the header or the pages are damaged)",
                2);
}

PageRef Pager::read(uint32_t n) const {
  return slot_of(n).page;
}

Pager::Stamped Pager::read_stamped(uint32_t n) const {
  const Slot& slot = slot_of(n);
  return {slot.page, slot.stamp};
}

Pager::Peek Pager::peek(uint32_t n) const {
  Slot& slot = slot_of(n);
  return {slot.page.get(), &slot.derived};
}

// The slot holding page n, read into one first when it is not cached.
Pager::Slot& Pager::slot_of(uint32_t n) const {
  if (n >= page_count_)
    corrupt(-1, "reference to page " + std::to_string(n) + " past the end of the file (" +
                    std::to_string(page_count_) + " pages)");
  if (where_.size() < page_count_) where_.resize(page_count_, 0);
  if (const uint32_t at = where_[n]) {
    Slot& slot = pools_[(at - 1) & 1].slots[(at - 1) >> 1];
    slot.used = true;
    return slot;
  }
  Slot& slot = take_slot(kOtherPool);
  // The slot's old buffer takes the page when nobody else holds it any more
  // (no allocation, no zero fill: random reads of a large file are mostly
  // misses).
  if (!slot.page || slot.page.use_count() != 1 || slot.page->size() != page_size())
    slot.page = std::make_shared<Page>(page_size());
  file_->read(static_cast<uint64_t>(n) * page_size(), *slot.page);
  if (encoded() && n != 0) apply_page_key(header_.db_key, n, *slot.page);
  if (!patches_.empty())
    if (auto it = patches_.find(n); it != patches_.end())
      for (const auto& [offset, value] : it->second) put_patch(*slot.page, offset, value);
  const uint8_t type = (*slot.page)[0];
  if (type != kPageIndexNode && type != kPageIndexLeaf) {
    fill(slot, kOtherPool, n);
    return slot;
  }
  // An index page moves to its pool; the buffer given up there stays with
  // the empty slot.
  Slot& index_slot = take_slot(kIndexPool);
  std::swap(index_slot.page, slot.page);
  fill(index_slot, kIndexPool, n);
  return index_slot;
}

void Pager::fill(Slot& slot, uint32_t pool, uint32_t n) const {
  Pool& p = pools_[pool];
  slot.number = n;
  slot.derived.reset();
  slot.stamp = next_stamp_++;
  slot.filled = true;
  slot.used = true;
  where_[n] = ((static_cast<uint32_t>(&slot - p.slots.data()) << 1) | pool) + 1;
  ++p.used;
}

// An empty slot of the pool: a new one while the pool is below its size,
// else the first page the clock hand finds unused since its last round,
// which is dropped.
Pager::Slot& Pager::take_slot(uint32_t pool) const {
  Pool& p = pools_[pool];
  if (p.slots.size() < p.limit && p.used == p.slots.size()) return p.slots.emplace_back();
  // Pinned pages are passed over; a pool holding nothing else grows.
  for (size_t looked = 0;; ++looked) {
    if (looked > 2 * p.slots.size()) return p.slots.emplace_back();
    if (p.hand >= p.slots.size()) p.hand = 0;
    Slot& slot = p.slots[p.hand++];
    if (!slot.filled) return slot;
    if (slot.pinned) continue;
    if (slot.used) {
      slot.used = false;
      continue;
    }
    where_[slot.number] = 0;
    slot.filled = false;
    slot.derived.reset();
    --p.used;
    return slot;
  }
}

PageRef Pager::read_typed(uint32_t n, uint8_t type, const char* what) const {
  PageRef p = read(n);
  if ((*p)[0] != type)
    corrupt(n, std::string("expected ") + what + " page (type " + std::to_string(type) + "), found type " +
                   std::to_string((*p)[0]));
  return p;
}

Pager::Slot* Pager::cached_slot(uint32_t n) const {
  if (n >= where_.size() || where_[n] == 0) return nullptr;
  const uint32_t at = where_[n] - 1;
  return &pools_[at & 1].slots[at >> 1];
}

// Whoever still holds the old image keeps it; otherwise its buffer goes
// back to the writer.
void Pager::replace_image(Slot& slot, Page&& bytes, std::shared_ptr<const PageDerived> derived) {
  if (slot.page && slot.page.use_count() == 1)
    std::swap(*slot.page, bytes);
  else
    slot.page = std::make_shared<Page>(std::move(bytes));
  slot.derived = std::move(derived);
  slot.stamp = next_stamp_++;
}

void Pager::write(uint32_t n, Page&& bytes, std::shared_ptr<const PageDerived> derived) {
  if (bytes.size() != page_size() || n >= page_count_)
    throw Error(ErrorCode::InvalidArgument, file_->name(), "bad page write", n);
  write_bytes(n, 0, bytes);
  if (Slot* slot = cached_slot(n)) {
    replace_image(*slot, std::move(bytes), std::move(derived));
    apply_patches(n, *slot);
  }
}

void Pager::pin(uint32_t n, Page&& bytes, std::shared_ptr<const PageDerived> derived) {
  if (bytes.size() != page_size() || n >= page_count_)
    throw Error(ErrorCode::InvalidArgument, file_->name(), "bad page write", n);
  Slot* slot = cached_slot(n);
  if (!slot) {
    if (where_.size() < page_count_) where_.resize(page_count_, 0);
    const uint32_t pool = bytes[0] == kPageIndexNode || bytes[0] == kPageIndexLeaf ? kIndexPool : kOtherPool;
    slot = &take_slot(pool);
    fill(*slot, pool, n);
  }
  replace_image(*slot, std::move(bytes), std::move(derived));
  apply_patches(n, *slot);
  if (!slot->pinned) ++pinned_;
  slot->pinned = true;
}

// A new image of a page that has patches not yet applied (a damaged file can give
// a table's data page a second use, say as a usage map) keeps them: a patch
// holds for every reader until it is released.
void Pager::apply_patches(uint32_t n, Slot& slot) {
  if (patches_.empty()) return;
  const auto it = patches_.find(n);
  if (it == patches_.end()) return;
  for (const auto& [offset, value] : it->second) put_patch(*slot.page, offset, value);
  slot.derived.reset();
}

void Pager::put_patch(Page& page, uint16_t offset, uint16_t value) {
  put_u16(page, offset, value);
}

void Pager::patch(uint32_t n, uint16_t offset, uint16_t value) {
  if (n >= page_count_ || offset + 2u > page_size())
    throw Error(ErrorCode::InvalidArgument, file_->name(), "bad page patch", n);
  patches_[n].emplace_back(offset, value);
  Slot* slot = cached_slot(n);
  if (!slot) return;
  if (slot->page.use_count() != 1) slot->page = std::make_shared<Page>(*slot->page);  // readers keep theirs
  put_patch(*slot->page, offset, value);
  slot->derived.reset();
  slot->stamp = next_stamp_++;
}

void Pager::release_patches(uint32_t n) {
  patches_.erase(n);
}

PageRef Pager::pinned(uint32_t n) const {
  const Slot* slot = cached_slot(n);
  return slot && slot->pinned ? slot->page : nullptr;
}

void Pager::unpin(uint32_t n) {
  Slot* slot = cached_slot(n);
  if (!slot || !slot->pinned) return;
  slot->pinned = false;
  --pinned_;
}

void Pager::write_bytes(uint32_t n, size_t offset, std::span<const uint8_t> bytes) {
  if (n >= page_count_ || offset > page_size() || bytes.size() > page_size() - offset)
    throw Error(ErrorCode::InvalidArgument, file_->name(), "bad page write", n);
  const uint64_t at = static_cast<uint64_t>(n) * page_size() + offset;
  if (!encoded() || n == 0) {
    file_->write(at, bytes);
    return;
  }
  // The cache keeps plain images; the file gets the bytes encoded with the
  // page's own key, at their place in the page's stream.
  encode_buffer_.assign(bytes.begin(), bytes.end());
  apply_page_key(header_.db_key, n, encode_buffer_, offset);
  file_->write(at, encode_buffer_);
}

Page Pager::spare_buffer() const {
  if (spare_.empty()) return {};
  Page p = std::move(spare_.back());
  spare_.pop_back();
  return p;
}

void Pager::give_back(Page&& buffer) const {
  if (spare_.size() < kSpareBuffers && !buffer.empty()) spare_.push_back(std::move(buffer));
}

void Pager::refresh() {
  if (pinned_ != 0 || !patches_.empty())
    throw Error(ErrorCode::InvalidArgument, file_->name(), "cache refreshed while page images are pinned");
  // Empties every slot and keeps its buffer.
  for (Pool& pool : pools_) {
    for (Slot& slot : pool.slots) {
      if (slot.filled) where_[slot.number] = 0;
      slot.filled = slot.used = false;
      slot.derived.reset();
    }
    pool.used = 0;
  }
  const uint64_t size = file_->size();
  const uint32_t ps = page_size();
  if (size % ps != 0 && size > 3ull * ps)
    throw Error(
        ErrorCode::Corrupt, file_->name(),
        "the file changed length to " + std::to_string(size) + " bytes: " + partial_page_problem(size));
  if (size < 3ull * ps || size % ps != 0 || size / ps > 0xFFFFFFull)
    throw Error(ErrorCode::Corrupt, file_->name(),
                "the file changed length to " + std::to_string(size) + " bytes");
  page_count_ = static_cast<uint32_t>(size / ps);
  if (where_.size() > page_count_) where_.resize(page_count_);
}

void Pager::corrupt(int64_t page, const std::string& detail) const {
  throw Error(ErrorCode::Corrupt, file_->name(), detail, page);
}

}  // namespace jet
