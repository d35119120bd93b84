// Index pages read in place: where each entry of a page lies is worked out
// once for each image of the page the pager caches and kept beside it
// (Pager::peek), so that lookups and deletions that come back to the same
// pages search them without decoding them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "jet/rows/table_scan.h"
#include "jet/schema/table_def.h"
#include "jet/storage/bytes.h"
#include "jet/storage/pager.h"

namespace jet {

// Where the entries of one index page lie, worked out from its bitmap:
// where each entry ends, and the bytes every entry after the first shares
// with the first (prefix compression: entry i is the first L bytes of entry
// 0 followed by its stored bytes).
struct IndexLayout final : PageDerived {
  static constexpr char kKind = 0;  // see derived_as()
  IndexLayout() : PageDerived(&kKind) {}

  uint32_t owner = 0;
  bool leaf = true;
  size_t tail_bytes = 4;  // the row pointer, and on nodes the child after it
  uint32_t next = 0, tail = 0;
  size_t prefix = 0, base = 0;
  std::vector<uint16_t> ends;
  // The first and last entries' words (see index_view.cpp): the bounds a
  // search interpolates between.
  uint64_t first_word = 0, last_word = 0;
};

// One index page read in place through its layout. It holds neither: when
// both are the pager's, they are valid until the next page is read (see
// Pager::peek), so a view is dropped as soon as the next page is asked for.
class IndexView {
 public:
  // `page` is a whole image of page n, `layout` worked out from it.
  IndexView(uint32_t n, Bytes page, const IndexLayout& layout)
      : number_(n), page_(page.data()), l_(&layout) {}

  uint32_t number() const { return number_; }
  bool leaf() const { return l_->leaf; }
  uint32_t next() const { return l_->next; }
  uint32_t tail() const { return l_->tail; }
  size_t size() const { return l_->ends.size(); }
  const IndexLayout& layout() const { return *l_; }

  // Bytewise order of entry i's key against `p`: <0 below, >=0 not below;
  // `has_prefix` tells whether the key starts with p.
  int compare(size_t i, std::span<const uint8_t> p, bool& has_prefix) const;

  // Bytewise order of entry i's key and row pointer (its stored form
  // without the child of a node entry) against `wanted`, the same of the
  // entry looked for: <0, 0 or >0.
  int compare_entry(size_t i, std::span<const uint8_t> wanted) const;

  // Where searches may interpolate: the words of the first and last
  // entries, and p's word from the same byte on (false when p does not
  // start with the bytes every entry shares, or ends before them).
  uint64_t first_word() const { return l_->first_word; }
  uint64_t last_word() const { return l_->last_word; }
  bool word_of(std::span<const uint8_t> p, uint64_t& w) const;
  // The word of entry i (see first_word()).
  uint64_t word(size_t i) const;

  RowId row(size_t i) const;
  uint32_t child(size_t i) const;
  // Whether an entry other than entry `except` points at `row`. Compares
  // the pointers where they are stored, as bytes: a deletion asks this of
  // every entry of a leaf.
  bool other_entry_points_at(RowId row, size_t except) const;
  // The position of the one entry pointing at `row`; none when no entry
  // does, or more than one. Compares as other_entry_points_at() does.
  std::optional<size_t> only_entry_pointing_at(RowId row) const;
  // Entry i's stored form (key and row pointer, without the child of a node
  // entry), with the shared prefix put back: what compare_entry() compares.
  void stored_form(size_t i, std::vector<uint8_t>& out) const;

 private:
  // Entry i as stored: where its stored bytes start, how many bytes of the
  // shared prefix come before them, and its whole length.
  struct Entry {
    size_t start, shared, full;
  };
  Entry entry(size_t i) const {
    const size_t start = i == 0 ? 0 : l_->ends[i - 1];
    const size_t shared = i == 0 ? 0 : l_->prefix;
    return {start, shared, l_->ends[i] - start + shared};
  }
  // Byte k of the entry as if it were stored whole.
  uint8_t at(const Entry& e, size_t k) const {
    if (k < e.shared) return page_[l_->base + k];
    return page_[l_->base + e.start + k - e.shared];
  }
  // Compares the first n bytes of entry e with the first m bytes of p
  // (m <= n), in the two runs they are stored in.
  int compare_start(const Entry& e, std::span<const uint8_t> p, size_t m) const;

  uint32_t number_;
  const uint8_t* page_;
  const IndexLayout* l_;
};

// Page n of one of the indexes of `table`, with its layout. Throws Corrupt
// when n is no page of the file, not an index page, or owned by another
// table.
IndexView index_view(const Pager& pager, const TableDef& table, uint32_t n);

// Page n of one of the indexes of `table` as `page` shows it (an image not
// necessarily the pager's, e.g. an edited copy), laid out into `scratch`,
// whose room for the entry ends is used again: a view valid while both
// last. Nothing is kept. Same checks and errors as index_view().
IndexView index_view_of(const Pager& pager, const TableDef& table, uint32_t n, Bytes page,
                        IndexLayout& scratch);

// The layout the pager keeps beside its image of page n, or null when
// nobody worked one out since the image was read (or n is no page).
std::shared_ptr<const IndexLayout> kept_layout(const Pager& pager, uint32_t n);

// The layout of a page after entry `pos` was taken out of it in place:
// the entries before it where they were, those after it moved down by its
// length, nothing else changed; `after` is the page's new image. What
// parsing `after` would give, without reading its bitmap again.
std::shared_ptr<const IndexLayout> layout_without(const IndexLayout& before, size_t pos, const Page& after);

// The first entry whose key is not below `p`.
size_t first_key_not_below(const IndexView& v, std::span<const uint8_t> p);

// The first entry whose key and row pointer are not below `wanted`.
size_t first_entry_not_below(const IndexView& v, std::span<const uint8_t> wanted);

}  // namespace jet
