/*
 * Translates index pages between their stored bytes and lists of full entries. Where entries end
 * is kept in a bitmap ahead of them, and entries after the first leave out the bytes they share
 * with it. Decoding walks the bitmap, puts the shared bytes back and splits each entry into key,
 * row pointer and, on nodes, child page. Encoding does the reverse with a prefix length its caller
 * passes in, which choose_prefix can supply. Offsets and field widths come from the Format, so the
 * same code serves both page layouts.
 */
#include "jet/index/index_page.h"

#include <algorithm>
#include <string>

#include "jet/error.h"

namespace jet {
namespace {

// The bitmap fills the whole gap up to the entry area, which starts right behind it.
size_t bitmap_size(const Format& f) {
  return f.idx_entries - f.idx_bitmap;
}

size_t entry_tail_size(bool node) {
  return kIndexPointerSize + (node ? kIndexChildSize : 0);
}

size_t common_prefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

std::vector<uint8_t> IndexEntry::bytes(bool node) const {
  std::vector<uint8_t> out;
  out.reserve(size(node));
  out.insert(out.end(), key.begin(), key.end());
  // The pointer is stored high byte first, as the decoder expects: page 0x000102, row 3 gives 00
  // 01 02 03. The row has to stay below 256 to fit its single byte.
  append_u24be(out, row.page);
  out.push_back(static_cast<uint8_t>(row.row));
  if (node) append_u32be(out, child);
  return out;
}

std::strong_ordering compare_entries(const IndexEntry& a, const IndexEntry& b) {
  // std::vector<uint8_t> compares lexicographically as unsigned bytes.
  if (auto c = a.key <=> b.key; c != 0) return c;
  // Entries with equal keys are ordered by the row they point at, so duplicates have a fixed
  // place.
  return a.row <=> b.row;
}

size_t index_entry_capacity(const Format& f) {
  return f.page_size - f.idx_entries;
}

IndexPage::IndexPage(const Pager& pager, uint32_t number, Bytes page) : number_(number) {
  const Format& f = pager.format();
  // The header reads below use fixed offsets, so the size is settled first.
  if (page.size() != f.page_size) pager.corrupt(number, "index page has the wrong size");
  IndexPageHeader& h = header_;
  h.type = page[0];
  if (h.type != kPageIndexNode && h.type != kPageIndexLeaf)
    pager.corrupt(number, "expected an index page (type 3 or 4), found page type " + std::to_string(h.type));
  const bool node = h.type == kPageIndexNode;
  h.free_space = u16(page, f.idx_free);
  h.owner = u32(page, f.idx_owner);
  if (f.version == Version::Jet4) h.unknown = u32(page, 0x08);
  h.prev = u32(page, f.idx_prev);
  h.next = u32(page, f.idx_next);
  h.tail = u32(page, f.idx_tail);
  h.prefix = f.idx_prefix_size == 1 ? u8(page, f.idx_prefix) : u16(page, f.idx_prefix);
  h.level = u8(page, f.idx_level);

  // Entry ends from the bitmap: bit b set = an entry ends b bytes after the
  // entry start. Bits that point past the page mean the bitmap is garbage.
  const size_t capacity = index_entry_capacity(f);
  const size_t min_size = entry_tail_size(node);
  Bytes bitmap = page.subspan(f.idx_bitmap, bitmap_size(f));
  Bytes area = page.subspan(f.idx_entries);
  std::vector<uint8_t> shared;  // the first entry's first `prefix` bytes
  size_t start = 0;
  // An entry's stored bytes run from the previous end to its own. On a leaf with prefix 5 and ends
  // at 12 and 20, entry 0 is bytes 0 to 11; entry 1 stores 8 bytes and is 13 long with the shared
  // 5 put back, which leaves a 9-byte key before its 4-byte pointer.
  for_each_entry_end(bitmap, [&](size_t end) {
    if (end > capacity)
      pager.corrupt(number, "index entry bitmap marks an entry end at byte " + std::to_string(end) +
                                ", past the entry area of " + std::to_string(capacity) + " bytes");
    // end > start always holds here except for a bit at 0 (an empty first entry).
    if (end <= start) pager.corrupt(number, "index entry bitmap marks an empty first entry");
    Bytes stored = area.subspan(start, end - start);
    std::vector<uint8_t> full;
    if (entries_.empty()) {
      full.assign(stored.begin(), stored.end());
    } else {
      full.reserve(shared.size() + stored.size());
      full.insert(full.end(), shared.begin(), shared.end());
      full.insert(full.end(), stored.begin(), stored.end());
    }
    // The rebuilt length is tested, not the stored one, because the shared bytes may reach into
    // the pointer and leave fewer stored bytes than a pointer needs.
    if (full.size() < min_size)
      pager.corrupt(number, "index entry " + std::to_string(entries_.size()) + " is " +
                                std::to_string(full.size()) + " bytes, too short for its " +
                                (node ? "pointer and child page" : "pointer"));
    if (entries_.empty()) {
      if (h.prefix > full.size())
        pager.corrupt(number, "index prefix length " + std::to_string(h.prefix) +
                                  " exceeds the first entry (" + std::to_string(full.size()) + " bytes)");
      shared.assign(full.begin(), full.begin() + h.prefix);
    }
    IndexEntry e;
    const size_t key_len = full.size() - min_size;
    // This is a view of full, so the pointer and child must be read before full is cut down to the
    // key and moved away.
    Bytes fb(full);
    e.row.page = u24be(fb, key_len);
    e.row.row = fb[key_len + 3];
    if (node) e.child = u32be(fb, key_len + 4);
    full.resize(key_len);
    e.key = std::move(full);
    entries_.push_back(std::move(e));
    start = end;
  });
  // On a page without entries this is the start of the entry area.
  entries_end_ = f.idx_entries + start;
}

IndexPage IndexPage::read(const Pager& pager, uint32_t number) {
  PageRef p = pager.read(number);
  return IndexPage(pager, number, Bytes(*p));
}

size_t stored_size(std::span<const IndexEntry> entries, bool node, size_t prefix) {
  size_t total = 0;
  // The first entry counts whole: three leaf entries of 14 bytes under prefix 6 take 14 + 8 + 8 =
  // 30. The prefix must not exceed the length of a later entry, or the unsigned subtraction wraps
  // around.
  for (size_t i = 0; i < entries.size(); ++i) total += entries[i].size(node) - (i == 0 ? 0 : prefix);
  return total;
}

size_t choose_prefix(const Format& f, std::span<const IndexEntry> entries, bool node) {
  if (entries.empty() || stored_size(entries, node, 0) <= index_entry_capacity(f)) return 0;
  // Comparing the two ends is enough only because the entries are sorted: whatever the first and
  // last share, those between share as well. The result may still be too long for a one-byte
  // prefix field or leave too many bytes for the page; write_index_page refuses both.
  return common_prefix(entries.front().bytes(node), entries.back().bytes(node));
}

void write_index_page(const Format& f, std::span<uint8_t> page, const IndexPageHeader& header,
                      std::span<const IndexEntry> entries, size_t prefix) {
  if (page.size() != f.page_size)
    throw Error(ErrorCode::InvalidArgument, "", "index page buffer has the wrong size");
  if (header.type != kPageIndexNode && header.type != kPageIndexLeaf)
    throw Error(ErrorCode::InvalidArgument, "", "index page type must be node or leaf");
  const bool node = header.type == kPageIndexNode;
  const size_t max_prefix = f.idx_prefix_size == 1 ? 0xFF : 0xFFFF;
  if (prefix > max_prefix) throw Error(ErrorCode::InvalidArgument, "", "index prefix length too large");
  std::vector<std::vector<uint8_t>> full;
  full.reserve(entries.size());
  for (const IndexEntry& e : entries) full.push_back(e.bytes(node));
  if (!full.empty()) {
    if (prefix > full.front().size())
      throw Error(ErrorCode::InvalidArgument, "", "index prefix is longer than the first entry");
    // Each later entry must keep at least one stored byte. One equal to the prefix would end where
    // the entry before it ends, and the bitmap cannot mark the same end twice.
    for (size_t i = 1; i < full.size(); ++i)
      if (common_prefix(full.front(), full[i]) < prefix || full[i].size() == prefix)
        throw Error(ErrorCode::InvalidArgument, "",
                    "index entry " + std::to_string(i) + " does not extend the shared prefix of the page");
  } else if (prefix != 0) {
    throw Error(ErrorCode::InvalidArgument, "", "an empty index page has no prefix");
  }
  const size_t total = stored_size(entries, node, prefix);
  if (total > index_entry_capacity(f))
    throw Error(ErrorCode::InvalidArgument, "",
                "index entries need " + std::to_string(total) + " bytes, more than the page holds");

  // All checks that throw lie above this point, which is what leaves the buffer unchanged on
  // failure.
  page[0] = header.type;
  page[1] = 0x01;
  // Free space is what remains of the entry area: 30 bytes used of 3616 leave 3586.
  put_u16(page, f.idx_free, static_cast<uint16_t>(f.page_size - f.idx_entries - total));
  put_u32(page, f.idx_owner, header.owner);
  if (f.version == Version::Jet4) put_u32(page, 0x08, header.unknown);
  put_u32(page, f.idx_prev, header.prev);
  put_u32(page, f.idx_next, header.next);
  put_u32(page, f.idx_tail, header.tail);
  if (f.idx_prefix_size == 1)
    page[f.idx_prefix] = static_cast<uint8_t>(prefix);
  else
    put_u16(page, f.idx_prefix, static_cast<uint16_t>(prefix));
  page[f.idx_level] = header.level;

  std::span<uint8_t> bitmap = page.subspan(f.idx_bitmap, bitmap_size(f));
  // Bits are only added below, so ends left over from the former content would otherwise be read
  // as entries.
  std::fill(bitmap.begin(), bitmap.end(), 0);
  std::span<uint8_t> area = page.subspan(f.idx_entries);
  size_t pos = 0;
  for (size_t i = 0; i < full.size(); ++i) {
    const size_t skip = i == 0 ? 0 : prefix;
    std::copy(full[i].begin() + static_cast<ptrdiff_t>(skip), full[i].end(),
              area.begin() + static_cast<ptrdiff_t>(pos));
    pos += full[i].size() - skip;
    // The bit is set after pos has moved past the entry, so it marks the end: an end at 12 is bit
    // 4 of byte 1.
    bitmap[pos / 8] = static_cast<uint8_t>(bitmap[pos / 8] | (1u << (pos % 8)));
  }
  std::fill(area.begin() + static_cast<ptrdiff_t>(pos), area.end(), 0);
}

std::optional<IndexEntry> last_entry_under(const Pager& pager, uint32_t owner, uint32_t page) {
  // A way down that takes more steps than the file has pages must have repeated one, so the bound
  // turns a loop into an empty result.
  for (uint32_t steps = 0; steps <= pager.page_count(); ++steps) {
    IndexPage p = IndexPage::read(pager, page);
    // A foreign page gives no entry, while a page that does not decode still throws from the read
    // above.
    if (p.header().owner != owner) return std::nullopt;
    if (p.leaf()) {
      if (p.entries().empty()) return std::nullopt;
      return p.entries().back();
    }
    // The tail is the rightmost child, so it goes before the last explicit entry, which leads to
    // smaller keys.
    if (p.header().tail)
      page = p.header().tail;
    else if (!p.entries().empty())
      page = p.entries().back().child;
    else
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace jet
