// Index pages (type 0x03 node, 0x04 leaf): decoding a page into its header
// and full entries, and encoding a list of entries back into a page.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "jet/rows/table_scan.h"
#include "jet/storage/bytes.h"
#include "jet/storage/format.h"
#include "jet/storage/pager.h"

namespace jet {

// Size of the data-row pointer (page u24 BE + row u8) and of a node entry's
// child page (u32 BE) at the end of an entry.
inline constexpr size_t kIndexPointerSize = 4;
inline constexpr size_t kIndexChildSize = 4;

// One entry, prefix compression undone.
struct IndexEntry {
  std::vector<uint8_t> key;  // the key bytes (every index column's part)
  RowId row;                 // the data row it points at (row < 256)
  uint32_t child = 0;        // node entries: the child page; 0 on leaves

  // The uncompressed stored form: key, pointer, and on nodes the child.
  std::vector<uint8_t> bytes(bool node) const;
  size_t size(bool node) const { return key.size() + kIndexPointerSize + (node ? kIndexChildSize : 0); }
};

// Index order: key bytes (unsigned, bytewise), then page, then row. The child
// of a node entry takes no part.
std::strong_ordering compare_entries(const IndexEntry& a, const IndexEntry& b);

// The fixed header fields of an index page.
struct IndexPageHeader {
  uint8_t type = kPageIndexLeaf;
  uint16_t free_space = 0;
  uint32_t owner = 0;    // the table's first tdef page
  uint32_t unknown = 0;  // Jet 4 u32 at 0x08 (0 in every file seen); kept as read
  uint32_t prev = 0;     // same-level sibling, 0 = none
  uint32_t next = 0;     // same-level sibling, 0 = none
  uint32_t tail = 0;     // nodes: the rightmost child, which has no explicit entry
  uint16_t prefix = 0;   // bytes every entry after the first shares with the first
  uint8_t level = 0;     // 1 on node pages written by Access, 0 on leaves
  bool leaf() const { return type == kPageIndexLeaf; }
};

class IndexPage {
 public:
  // Decodes and validates page `number` whose bytes are `page` (a whole page).
  // Throws Corrupt (naming the page) when anything does not fit: page type,
  // bitmap bits beyond the entry area, a prefix longer than the first entry,
  // an entry too short for its pointer.
  IndexPage(const Pager& pager, uint32_t number, Bytes page);

  // Reads and decodes page `number`.
  static IndexPage read(const Pager& pager, uint32_t number);

  uint32_t number() const { return number_; }
  const IndexPageHeader& header() const { return header_; }
  bool leaf() const { return header_.leaf(); }
  const std::vector<IndexEntry>& entries() const { return entries_; }
  // Offset (from the page start) just past the last stored entry byte.
  size_t entries_end() const { return entries_end_; }

 private:
  uint32_t number_;
  IndexPageHeader header_;
  std::vector<IndexEntry> entries_;
  size_t entries_end_ = 0;
};

// Calls fn(end) for every bit set in an entry-end bitmap, in ascending
// order: `end` is the offset from the start of the entry area at which an
// entry ends. Reads the bitmap eight bytes at a time, since most of it is
// zero and this runs for every index page a lookup or deletion touches.
template <class Fn>
void for_each_entry_end(Bytes bitmap, Fn&& fn) {
  size_t byte = 0;
  const size_t size = bitmap.size();
  const uint8_t* data = bitmap.data();
  for (; byte + 8 <= size; byte += 8) {
    uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&bits, data + byte, 8);
    } else {
      for (size_t k = 0; k < 8; ++k) bits |= static_cast<uint64_t>(data[byte + k]) << (8 * k);
    }
    for (; bits != 0; bits &= bits - 1) fn(byte * 8 + static_cast<size_t>(std::countr_zero(bits)));
  }
  for (; byte < size; ++byte)
    for (unsigned bits = data[byte]; bits != 0; bits &= bits - 1)
      fn(byte * 8 + static_cast<size_t>(std::countr_zero(bits)));
}

// The last entry of the subtree under index page `page` (its tail or last
// child, down to a leaf): what the node entry for that subtree must hold.
// None when a leaf on the way is empty, a page belongs to another table
// than `owner` (the table's first tdef page) or the way down loops.
std::optional<IndexEntry> last_entry_under(const Pager& pager, uint32_t owner, uint32_t page);

// Bytes available for entries on an index page: 1800 (Jet 3) / 3616 (Jet 4).
size_t index_entry_capacity(const Format& f);

// Prefix length Access chooses for a page holding `entries`: 0 when the full
// entries fit the capacity, else the longest common prefix of the first and
// last full entries.
size_t choose_prefix(const Format& f, std::span<const IndexEntry> entries, bool node);

// Total stored size of `entries` under prefix length `prefix`.
size_t stored_size(std::span<const IndexEntry> entries, bool node, size_t prefix);

// Writes the header fields and the entry area of an index page into `page`
// (a whole page): type, the 0x01 byte, owner, the Jet 4 unknown u32,
// siblings, tail and level from `header`; the prefix length `prefix` and the
// free space it leads to (header.prefix and header.free_space are not used);
// a fresh entry-end bitmap; the entries (the first complete, the others
// without their first `prefix` bytes); zeros after the last entry. Bytes
// before the bitmap that are not header fields are left as they are. Throws InvalidArgument when the prefix
// is not shared by every entry or the entries do not fit; the page is unchanged then.
void write_index_page(const Format& f, std::span<uint8_t> page, const IndexPageHeader& header,
                      std::span<const IndexEntry> entries, size_t prefix);

}  // namespace jet
