#include "jet/query/index_lookup.h"

#include <algorithm>
#include <string>

#include "jet/index/index_view.h"
#include "jet/storage/guarded.h"

namespace jet::query {

std::vector<RowId> rows_with_key_prefix(const Pager& pager, const TableDef& table, const RealIndex& index,
                                        std::span<const uint8_t> prefix) {
  return guarded(pager, [&] {
    // Down: at a node, the first entry not below the prefix leads to the
    // child holding the first such key (a node entry is its child's last
    // entry); when there is none, the tail child.
    IndexView page = index_view(pager, table, index.root);
    for (int depth = 0; !page.leaf(); ++depth) {
      if (depth > 64)
        pager.corrupt(page.number(), "the index tree of '" + table.name + "' is too deep (a loop?)");
      const size_t i = first_key_not_below(page, prefix);
      uint32_t child = 0;
      if (i < page.size())
        child = page.child(i);
      else if (page.tail())
        child = page.tail();
      else if (page.size())
        child = page.child(page.size() - 1);
      else
        pager.corrupt(page.number(), "index node page has no children");
      page = index_view(pager, table, child);
    }
    // Along the leaves while the keys start with the prefix.
    std::vector<RowId> rows;
    rows.reserve(16);  // an equality lookup finds a few rows
    // Leaves visited after the first: a loop in the chain must not hang us.
    const uint32_t first = page.number();
    std::vector<uint32_t> seen;
    size_t i = first_key_not_below(page, prefix);
    while (true) {
      if (!page.leaf())
        pager.corrupt(page.number(), "a leaf of an index of '" + table.name + "' links to a node page");
      for (; i < page.size(); ++i) {
        bool has = false;
        page.compare(i, prefix, has);
        if (!has) return rows;
        rows.push_back(page.row(i));
      }
      const uint32_t next = page.next();
      if (next == 0) return rows;
      if (next == first || std::find(seen.begin(), seen.end(), next) != seen.end() ||
          seen.size() > pager.page_count())
        pager.corrupt(next, "the leaf pages of an index of '" + table.name + "' form a loop");
      seen.push_back(next);
      page = index_view(pager, table, next);
      i = 0;
    }
  });
}

}  // namespace jet::query
