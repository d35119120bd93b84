/*
 * Decodes the reference a row holds for a long value and follows it to the bytes, which sit inline
 * after the reference, in a single row of a long-value page, or in a chain of such rows.
 * read_long_value() and long_value_rows() share walk(), which reports the first inconsistency as
 * corruption, and differ in what their sinks keep. live_long_value_rows() has its own loop,
 * because on a damaged chain it must still return the rows gathered so far.
 */
#include "jet/data/long_value.h"

#include <algorithm>
#include <unordered_set>

#include "jet/data/data_page.h"

namespace jet {
namespace {

constexpr uint32_t kMaxLongValueReserve = 1u << 20;

uint64_t key(RowPointer p) {
  return (static_cast<uint64_t>(p.page) << 8) | p.row;
}

RowRef lval_row(const Pager& pager, RowPointer at) {
  RowRef r = read_row(pager, at, "long value");
  if (u32(Bytes(*r.page), 4) != kLvalOwner)
    pager.corrupt(at.page, "long value points at a page that is not a long-value page");
  return r;
}

// Walks the value's rows, handing each row's data part to `sink`.
template <class Sink>
void walk(const Pager& pager, const LongValueRef& ref, uint32_t page, Sink sink) {
  if (ref.kind == LongValueKind::SingleRow) {
    RowRef r = lval_row(pager, ref.first);
    if (r.bytes.size() < ref.length)
      pager.corrupt(ref.first.page, "long value row is shorter than the value's length");
    sink(ref.first, r.bytes.first(ref.length));
    return;
  }
  std::unordered_set<uint64_t> seen;
  uint64_t remaining = ref.length;
  RowPointer at = ref.first;
  while (true) {
    // Rows that carry no data leave remaining unchanged, so a loop of them would never end without
    // this check.
    if (!seen.insert(key(at)).second) pager.corrupt(at.page, "loop in a long value chain");
    RowRef r = lval_row(pager, at);
    if (r.bytes.size() < 4) pager.corrupt(at.page, "long value chain row is too short");
    Bytes data = r.bytes.subspan(4);
    // The last row may hold more than the value needs. For length 10 and rows carrying 6 and 8
    // bytes, the sink gets 6 and then 4, and the unsigned remaining stops at 0 instead of
    // wrapping.
    if (data.size() > remaining) data = data.first(static_cast<size_t>(remaining));
    sink(at, data);
    remaining -= data.size();
    RowPointer next = row_pointer(r.bytes, 0);
    // Tested before the next pointer, so whatever pointer the final row holds is ignored.
    if (remaining == 0) break;
    if (next.page == 0) pager.corrupt(page, "long value chain ends before its stated length");
    at = next;
  }
}

}  // namespace

LongValueRef decode_long_value_ref(const Pager& pager, Bytes field, uint32_t page) {
  if (field.size() < 12) pager.corrupt(page, "long value reference shorter than 12 bytes");
  LongValueRef ref;
  const uint32_t word = u32(field, 0);
  ref.length = word & 0x3FFFFFFF;
  // The top two bits select the storage and the low 30 are the length: 0x4000000A is a single row
  // of 10 bytes.
  const uint8_t kind = static_cast<uint8_t>(word >> 24) & 0xC0;
  ref.first = row_pointer(field, 4);
  if (kind == 0x80) {
    ref.kind = LongValueKind::Inline;
    if (ref.length > field.size() - 12) pager.corrupt(page, "inline long value longer than its field");
  } else if (kind == 0x40) {
    ref.kind = LongValueKind::SingleRow;
  } else if (kind == 0x00) {
    ref.kind = LongValueKind::Chain;
  } else {
    pager.corrupt(page, "unknown long value storage kind");
  }
  // No value can be longer than the file that holds it.
  if (static_cast<uint64_t>(ref.length) > static_cast<uint64_t>(pager.page_count()) * pager.page_size())
    pager.corrupt(page, "long value length exceeds the file");
  return ref;
}

std::string read_long_value(const Pager& pager, Bytes field, uint32_t page) {
  LongValueRef ref = decode_long_value_ref(pager, field, page);
  if (ref.kind == LongValueKind::Inline) {
    Bytes d = field.subspan(12, ref.length);
    return std::string(d.begin(), d.end());
  }
  // An empty value's row pointer is never followed, so it need not name a real row.
  if (ref.length == 0) return {};
  std::string out;
  // The stated length is only a claim until the chain delivers it: reserve
  // a bounded amount and let real data grow the string.
  out.reserve(std::min<uint32_t>(ref.length, kMaxLongValueReserve));
  walk(pager, ref, page, [&](RowPointer, Bytes d) { out.append(d.begin(), d.end()); });
  return out;
}

std::vector<RowPointer> long_value_rows(const Pager& pager, Bytes field, uint32_t page) {
  LongValueRef ref = decode_long_value_ref(pager, field, page);
  std::vector<RowPointer> rows;
  if (ref.kind == LongValueKind::Inline || ref.length == 0) return rows;
  walk(pager, ref, page, [&](RowPointer at, Bytes) { rows.push_back(at); });
  return rows;
}

std::vector<RowPointer> live_long_value_rows(const Pager& pager, Bytes field, uint32_t page) {
  std::vector<RowPointer> rows;
  try {
    const LongValueRef ref = decode_long_value_ref(pager, field, page);
    if (ref.kind == LongValueKind::Inline || ref.length == 0) return rows;
    std::unordered_set<uint64_t> seen;
    uint64_t remaining = ref.length;
    RowPointer at = ref.first;
    while (remaining > 0 && at.page != 0 && seen.insert(key(at)).second) {
      DataPage dp(pager, at.page, pager.read(at.page));
      if (dp.owner() != kLvalOwner || at.row >= dp.row_count()) break;
      const Slot s = dp.slot(at.row);
      if (s.flags & kSlotDeleted) break;
      // Listed before its size is checked, so a live row too short to hold a next pointer is still
      // reported.
      rows.push_back(at);
      if (ref.kind == LongValueKind::SingleRow) break;
      const Bytes bytes = dp.row(s);
      if (bytes.size() < 4) break;
      // Clamped so that surplus bytes in the last row bring the count to 0, which ends the loop.
      remaining -= std::min<uint64_t>(remaining, bytes.size() - 4);
      at = row_pointer(bytes, 0);
    }
  } catch (const Error& e) {
    // Only corruption ends the walk quietly with the rows found so far; other errors reach the
    // caller.
    if (e.code() != ErrorCode::Corrupt) throw;
  } catch (const OutOfBounds&) {
  }
  return rows;
}

}  // namespace jet
