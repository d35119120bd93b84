#include "jet/rows/table_scan.h"

#include <string>

#include "jet/schema/usage_map.h"

namespace jet {
namespace {

// Overflow chains are one hop in practice; allow a few, refuse loops.
constexpr int kMaxOverflowHops = 8;

void resolve(const Pager& pager, const TableDef& table, const DataPage& header_page, uint16_t slot,
             RowLocation& loc) {
  loc.id = RowId{header_page.number(), slot};
  loc.overflow.clear();
  Slot s = header_page.slot(slot);
  // The page is already in hand: no cache lookup, and no new reference
  // while a scan stays on the same page.
  if (loc.page != header_page.page()) loc.page = header_page.page();
  uint32_t page_no = header_page.number();
  int hops = 0;
  while (s.overflow()) {
    Bytes body = Bytes(*loc.page).subspan(s.start, s.end - s.start);
    if (body.size() < 4) pager.corrupt(page_no, "overflow row " + std::to_string(slot) + " is too short");
    RowPointer to = row_pointer(body, 0);
    if (++hops > kMaxOverflowHops) pager.corrupt(page_no, "overflow row chain is too long or loops");
    DataPage target(pager, to.page, pager.read(to.page));
    if (target.owner() != table.page)
      pager.corrupt(to.page, "overflow row points into a page of another table");
    if (to.row >= target.row_count())
      pager.corrupt(to.page, "overflow row points at missing row " + std::to_string(to.row));
    s = target.slot(to.row);
    loc.page = target.page();
    page_no = to.page;
    loc.overflow.push_back(to);
  }
  loc.data_page = page_no;
  loc.bytes = Bytes(*loc.page).subspan(s.start, s.end - s.start);
}

}  // namespace

TableScan::TableScan(const Pager& pager, const TableDef& table)
    : pager_(&pager), table_(&table), pages_(read_usage_map(pager, table.owned_map, PastEnd::Corrupt)) {}

bool TableScan::next() {
  while (true) {
    if (page_ && slot_ < rows_) {
      uint16_t r = slot_++;
      Slot s = page_->slot(r);
      if (s.deleted_or_target()) continue;
      resolve(*pager_, *table_, *page_, r, cur_);
      return true;
    }
    page_.reset();
    if (page_pos_ >= pages_.size()) return false;
    uint32_t n = pages_[page_pos_++];
    PageRef p = pager_->read(n);
    // Maps keep bits of pages long since reused; only our own data pages count.
    if ((*p)[0] != kPageData || u32(Bytes(*p), 4) != table_->page) continue;
    page_.emplace(*pager_, n, std::move(p));  // validated once, then read row by row
    rows_ = page_->row_count();
    slot_ = 0;
  }
}

RowLocation locate_row(const Pager& pager, const TableDef& table, RowId id) {
  DataPage dp(pager, id.page, pager.read(id.page));
  if (dp.owner() != table.page)
    pager.corrupt(id.page, "row pointer leads to a page that does not belong to table '" + table.name + "'");
  if (id.row >= dp.row_count())
    pager.corrupt(id.page, "row pointer leads to missing row " + std::to_string(id.row));
  Slot s = dp.slot(id.row);
  if (s.deleted_or_target())
    pager.corrupt(id.page, "row pointer leads to deleted row " + std::to_string(id.row));
  RowLocation loc;
  resolve(pager, table, dp, id.row, loc);
  return loc;
}

}  // namespace jet
