#include "jet/check/checker.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "jet/data/data_page.h"
#include "jet/data/long_value.h"
#include "jet/error.h"
#include "jet/index/index_cursor.h"
#include "jet/index/key_encoding.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/schema/catalog.h"
#include "jet/schema/table_def.h"
#include "jet/schema/usage_map.h"
#include "jet/storage/file.h"
#include "jet/store/catalog_reader.h"

namespace jet::check {
namespace {

using jet::Bytes;
using jet::IndexEntry;
using jet::IndexPage;
using jet::Pager;
using jet::RowId;
using jet::RowPointer;
using jet::TableDef;

std::string row_name(RowId id) {
  return std::to_string(id.page) + ":" + std::to_string(id.row);
}
std::string row_name(RowPointer p) {
  return std::to_string(p.page) + ":" + std::to_string(p.row);
}

// Collects the problems of one structure, each line starting with its name.
class Lines {
 public:
  Lines(Report& report, Place where, std::string item)
      : report_(report), where_(std::move(where)), item_(std::move(item)) {}
  Lines(const Lines&) = delete;
  void add(ProblemKind kind, const std::string& what, std::optional<uint32_t> page = std::nullopt,
           std::optional<RowId> row = std::nullopt) {
    report_.problems.push_back(Problem{kind, where_, page, row, std::nullopt, item_ + ": " + what});
  }
  const Place& where() const { return where_; }
  const std::string& item() const { return item_; }

 private:
  Report& report_;
  Place where_;
  std::string item_;
};

// Runs `fn`; a jet::Error or a cut-short structure becomes a problem of
// `kind` (the structure does not decode, unless said otherwise).
template <class F>
bool attempt(Lines& lines, const std::string& what, F&& fn, ProblemKind kind = ProblemKind::Unreadable) {
  try {
    fn();
    return true;
  } catch (const jet::Error& e) {
    lines.add(kind,
              what + ": " + e.detail() + (e.page() >= 0 ? " (page " + std::to_string(e.page()) + ")" : ""),
              e.page() >= 0 ? std::optional<uint32_t>(static_cast<uint32_t>(e.page())) : std::nullopt);
  } catch (const jet::OutOfBounds& e) {
    lines.add(kind, what + ": a structure is cut short (needs " + std::to_string(e.size) +
                        " bytes at offset " + std::to_string(e.offset) + ")");
  }
  return false;
}

bool is_long_value(const jet::Column& c) {
  return c.known_type() && (c.type == jet::ColumnType::Memo || c.type == jet::ColumnType::Ole);
}

// The values of an index's columns in a row, for a note: "name = value".
std::string key_values(const TableDef& t, const jet::RealIndex& idx, const std::vector<jet::Value>& row) {
  std::string out;
  for (const jet::IndexColumn& ic : idx.columns) {
    auto pos = t.column_by_number(ic.column_number);
    if (!pos) continue;
    const jet::Value& v = row[*pos];
    out += (out.empty() ? "" : ", ") + t.columns[*pos].name + " = ";
    if (v.null)
      out += "NULL";
    else if (v.type == jet::ColumnType::Text || v.type == jet::ColumnType::Memo)
      out += "'" + v.s + "'";
    else if (v.type == jet::ColumnType::Single || v.type == jet::ColumnType::Double ||
             v.type == jet::ColumnType::DateTime)
      out += std::to_string(v.d);
    else if (v.type == jet::ColumnType::Boolean || v.type == jet::ColumnType::Byte ||
             v.type == jet::ColumnType::Integer || v.type == jet::ColumnType::Long ||
             v.type == jet::ColumnType::Currency)
      out += std::to_string(v.i);
    else
      out += std::string("a ") + jet::type_name(v.type) + " value";
  }
  return out;
}

class Checker {
 public:
  Checker(const Pager& pager, Report& report)
      : pager_(pager),
        report_(report),
        owner_(pager.page_count(), kUnclaimed),
        free_(pager.page_count(), false) {}

  void run() {
    report_.pages = pager_.page_count();
    Lines lines(report_, Place{}, "database");
    claim(0, structure("the database header"));
    global_map(lines);
    jet::Catalog catalog;
    if (!attempt(lines, "the catalog (MSysObjects) cannot be read",
                 [&] { catalog = jet::read_catalog(pager_); }))
      return;
    for (const jet::CatalogEntry& e : catalog.objects)
      if (e.type == static_cast<int16_t>(jet::ObjectType::Table)) check_table(e);
    // A page in use must not be offered for reuse.
    for (uint32_t p = 0; p < owner_.size(); ++p)
      if (owner_[p] != kUnclaimed && free_[p])
        report_.problems.push_back(Problem{
            ProblemKind::PageMarkedFree, structures_[static_cast<size_t>(owner_[p])].where, p, std::nullopt,
            std::nullopt,
            "page " + std::to_string(p) + " belongs to " + structures_[static_cast<size_t>(owner_[p])].name +
                " but is marked free in the global usage map"});
  }

 private:
  static constexpr int kUnclaimed = -1;

  int structure(std::string name, Place where = {}) {
    structures_.push_back({std::move(name), std::move(where)});
    return static_cast<int>(structures_.size() - 1);
  }

  // Records that `page` belongs to structure `who`; a page may belong to one
  // structure only (usage-map and long-value pages are each one shared
  // structure: many maps or values live on one page).
  void claim(uint32_t page, int who) {
    if (page >= owner_.size()) return;
    int& o = owner_[page];
    if (o == kUnclaimed) {
      o = who;
    } else if (o != who && conflicts_.insert(page).second) {
      const Structure& first = structures_[static_cast<size_t>(o)];
      const Structure& second = structures_[static_cast<size_t>(who)];
      report_.problems.push_back(
          Problem{ProblemKind::PageShared, first.where, page, std::nullopt, second.where,
                  "page " + std::to_string(page) + " is used by both " + first.name + " and " + second.name});
    }
  }

  int usage_maps() {
    if (usage_maps_ < 0) usage_maps_ = structure("usage maps");
    return usage_maps_;
  }
  int long_values() {
    if (long_values_ < 0) long_values_ = structure("long-value pages");
    return long_values_;
  }

  // The pages a usage map lists; claims the page holding the map and, for
  // a reference map, its bitmap pages.
  // An `optional` map may be absent (a null row pointer).
  std::optional<std::vector<uint32_t>> read_map(Lines& lines, RowPointer where, const std::string& what,
                                                bool optional = false) {
    std::optional<std::vector<uint32_t>> pages;
    if (optional && where.page == 0) return std::vector<uint32_t>{};
    attempt(lines, what + " cannot be read", [&] {
      jet::RowRef row = jet::read_row(pager_, where, "usage map");
      claim(where.page, usage_maps());
      Bytes map = row.bytes;
      if (!map.empty() && map[0] == 0x01) {
        for (size_t off = 1; off + 4 <= map.size(); off += 4) {
          const uint32_t bitmap = jet::u32(map, off);
          if (bitmap == 0) continue;
          pager_.read_typed(bitmap, jet::kPageUsageMap, "usage bitmap");
          claim(bitmap, usage_maps());
        }
      }
      pages = jet::decode_usage_map(pager_, map, where.page, jet::PastEnd::Corrupt);
    });
    return pages;
  }

  void global_map(Lines& lines) {
    attempt(lines, "the global usage map (page 1) cannot be read", [&] {
      jet::RowRef row = jet::read_row(pager_, RowPointer{1, 0}, "global usage map");
      claim(1, usage_maps());
      for (uint32_t p : jet::decode_usage_map(pager_, row.bytes, 1)) free_[p] = true;
    });
  }

  void check_table(const jet::CatalogEntry& e) {
    ++report_.tables;
    const std::string name = "table '" + e.name + "'";
    Lines lines(report_, Place{e.name}, name);
    if (e.id <= 0 || static_cast<uint32_t>(e.id) >= pager_.page_count()) {
      lines.add(ProblemKind::Unreadable,
                "its definition page " + std::to_string(e.id) + " lies outside the file");
      return;
    }
    TableDef t;
    if (!attempt(lines, "its definition cannot be read",
                 [&] { t = jet::read_table_def(pager_, static_cast<uint32_t>(e.id), e.name); }))
      return;
    const int def = structure("the definition of " + name, lines.where());
    for (uint32_t p : t.pages) claim(p, def);

    // Owned pages are data pages of the table; the free-space map lists
    // only owned pages.
    const int data = structure("the data pages of " + name, lines.where());
    std::set<uint32_t> owned;
    if (auto pages = read_map(lines, t.owned_map, "its owned-pages map")) {
      for (uint32_t p : *pages) {
        jet::PageRef page = pager_.read(p);
        const uint8_t type = (*page)[0];
        const uint32_t owner = jet::u32(Bytes(*page), pager_.format().data_owner);
        if (type != jet::kPageData || owner != t.page) {
          lines.add(ProblemKind::UsageMap,
                    "its owned-pages map lists page " + std::to_string(p) +
                        ", which is not one of its data pages (type " + std::to_string(type) + ", owner " +
                        std::to_string(owner) + ")",
                    p);
          continue;
        }
        owned.insert(p);
        claim(p, data);
      }
    }
    if (auto pages = read_map(lines, t.free_map, "its free-space map"))
      for (uint32_t p : *pages)
        if (!owned.count(p))
          lines.add(ProblemKind::UsageMap,
                    "its free-space map lists page " + std::to_string(p) + ", which it does not own", p);

    // Long-value columns: the pages of their maps are long-value pages.
    std::map<uint16_t, std::set<uint32_t>> lval_pages;
    for (const jet::LongValueMaps& m : t.long_value_maps) {
      const std::string col = "the long-value map of column " + std::to_string(m.column_number);
      auto pages = read_map(lines, m.owned, col, true);
      read_map(lines, m.free, "the long-value free map of column " + std::to_string(m.column_number), true);
      if (!pages) continue;
      for (uint32_t p : *pages) {
        jet::PageRef page = pager_.read(p);
        if ((*page)[0] != jet::kPageData ||
            jet::u32(Bytes(*page), pager_.format().data_owner) != jet::kLvalOwner) {
          lines.add(ProblemKind::UsageMap,
                    col + " lists page " + std::to_string(p) + ", which is not a long-value page", p);
          continue;
        }
        lval_pages[m.column_number].insert(p);
        claim(p, long_values());
      }
    }

    std::vector<RowId> live;
    if (!scan_rows(t, lines, lval_pages, live)) {
      lines.add(ProblemKind::Unreadable, "its indexes are not checked because its rows cannot all be read");
      return;
    }
    report_.rows += live.size();
    if (live.size() != t.row_count) {
      const std::string what = "its definition counts " + std::to_string(t.row_count) + " rows, " +
                               std::to_string(live.size()) + " live rows found";
      // Access itself leaves the counts of some system tables behind.
      if (e.is_system()) {
        report_.warnings.push_back(name + ": " + what);
      } else {
        lines.add(ProblemKind::RowCount, what, t.page);
        Problem& p = report_.problems.back();
        p.counted = t.row_count;
        p.live_rows = live.size();
        p.deleted_rows = deleted_slots(owned);
      }
    }
    for (const jet::RealIndex& idx : t.real_indexes) check_index(t, idx, live);
  }

  // The slots flagged deleted on `pages` (deleted rows, and the targets of
  // rows that overflowed): at least the rows a deletion took from them.
  uint64_t deleted_slots(const std::set<uint32_t>& pages) const {
    uint64_t n = 0;
    for (uint32_t p : pages) {
      try {
        jet::DataPage dp(pager_, p, pager_.read(p));
        for (uint16_t r = 0; r < dp.row_count(); ++r) n += dp.slot(r).deleted_or_target() ? 1 : 0;
      } catch (const jet::Error&) {
        // A page that does not decode is the scan's to report.
      } catch (const jet::OutOfBounds&) {
      }
    }
    return n;
  }

  // Scans every live row: decodes all its values and follows its long
  // values. False when the scan itself broke off.
  bool scan_rows(const TableDef& t, Lines& lines, const std::map<uint16_t, std::set<uint32_t>>& lval_pages,
                 std::vector<RowId>& live) {
    jet::RowDecoder dec(pager_, t);
    std::vector<jet::Value> values;
    jet::RowLayout layout;
    std::set<std::pair<uint32_t, uint8_t>> overflow_targets;
    std::vector<bool> short_columns(t.columns.size());
    for (size_t i = 0; i < t.columns.size(); ++i) short_columns[i] = !is_long_value(t.columns[i]);
    return attempt(lines, "its rows cannot be scanned", [&] {
      jet::TableScan scan(pager_, t);
      while (scan.next()) {
        const jet::RowLocation& loc = scan.current();
        live.push_back(loc.id);
        for (const RowPointer& to : loc.overflow)
          if (!overflow_targets.insert({to.page, to.row}).second)
            lines.add(
                ProblemKind::OverflowShared,
                "row " + row_name(loc.id) + " overflows into row " + row_name(to) + ", used by another row",
                to.page, loc.id);
        const std::string row = "row " + row_name(loc.id);
        // Long values are followed below, where a broken one is named as such.
        if (!attempt(lines, row + " cannot be decoded",
                     [&] { dec.decode(loc.bytes, loc.data_page, values, &short_columns); }))
          continue;
        dec.layout(loc.bytes, loc.data_page, layout);
        for (size_t i = 0; i < t.columns.size(); ++i) {
          const jet::Column& c = t.columns[i];
          if (!is_long_value(c) || !layout.fields[i].present || layout.fields[i].length == 0) continue;
          Bytes field = loc.bytes.subspan(layout.fields[i].start, layout.fields[i].length);
          std::vector<RowPointer> rows;
          if (!attempt(
                  lines, row + " column '" + c.name + "' has a broken long value",
                  [&] { rows = jet::long_value_rows(pager_, field, loc.data_page); }, ProblemKind::LongValue))
            continue;
          auto col_pages = lval_pages.find(c.number);
          for (const RowPointer& r : rows) {
            claim(r.page, long_values());
            // Readers that go by the slot alone would find the value gone.
            if (jet::read_row(pager_, r, "long value").flags & jet::kSlotDeleted)
              lines.add(ProblemKind::LongValue,
                        row + " column '" + c.name + "' keeps its value in long-value row " + row_name(r) +
                            ", which is deleted",
                        r.page, loc.id);
            if (!lval_rows_.insert((static_cast<uint64_t>(r.page) << 8) | r.row).second)
              lines.add(ProblemKind::LongValue,
                        row + " column '" + c.name + "' shares long-value row " + row_name(r) +
                            " with another value",
                        r.page, loc.id);
            if (col_pages != lval_pages.end() && !col_pages->second.count(r.page))
              lines.add(ProblemKind::LongValue,
                        row + " column '" + c.name + "' keeps its value on page " + std::to_string(r.page) +
                            ", which the column's long-value map does not list",
                        r.page, loc.id);
          }
        }
      }
    });
  }

  void check_index(const TableDef& t, const jet::RealIndex& idx, const std::vector<RowId>& live) {
    ++report_.indexes;
    const std::string name = index_name(t, idx);
    Lines lines(report_, Place{t.name, static_cast<int>(idx.number)}, name);
    const int who = structure(name, lines.where());
    std::set<uint32_t> in_map;
    if (auto pages = read_map(lines, idx.map, "its owned-pages map"))
      in_map.insert(pages->begin(), pages->end());

    // The tree: every page an index page of this table, listed in the map,
    // all leaves at one depth and chained in order, each node entry equal to
    // the last entry below its child.
    struct Leaf {
      uint32_t page, prev, next;
      size_t depth;
    };
    std::vector<Leaf> leaves;
    std::vector<std::pair<uint32_t, IndexEntry>> separators;  // node page, entry
    const bool tree_ok = attempt(lines, "its tree cannot be walked", [&] {
      jet::walk_index_tree(pager_, t, idx, [&](const IndexPage& p, std::span<const jet::IndexPathStep> path) {
        claim(p.number(), who);
        if (!in_map.count(p.number()))
          lines.add(ProblemKind::UsageMap,
                    "page " + std::to_string(p.number()) + " of its tree is not in its owned-pages map",
                    p.number());
        if (p.header().free_space != pager_.page_size() - p.entries_end())
          lines.add(ProblemKind::IndexTree,
                    "page " + std::to_string(p.number()) + " records " +
                        std::to_string(p.header().free_space) + " free bytes, " +
                        std::to_string(pager_.page_size() - p.entries_end()) + " are free",
                    p.number());
        if (p.leaf()) {
          leaves.push_back({p.number(), p.header().prev, p.header().next, path.size()});
          if (p.entries().empty() && !path.empty())
            lines.add(ProblemKind::IndexTree,
                      "leaf page " + std::to_string(p.number()) + " is empty but not the root", p.number());
        } else {
          for (const IndexEntry& e : p.entries()) separators.emplace_back(p.number(), e);
        }
        return true;
      });
    });
    if (tree_ok) {
      for (size_t i = 0; i < leaves.size(); ++i) {
        const uint32_t want_prev = i ? leaves[i - 1].page : 0;
        const uint32_t want_next = i + 1 < leaves.size() ? leaves[i + 1].page : 0;
        if (leaves[i].prev != want_prev || leaves[i].next != want_next)
          lines.add(ProblemKind::IndexTree,
                    "leaf page " + std::to_string(leaves[i].page) + " links to " +
                        std::to_string(leaves[i].prev) + " and " + std::to_string(leaves[i].next) +
                        ", its neighbours in key order are " + std::to_string(want_prev) + " and " +
                        std::to_string(want_next),
                    leaves[i].page);
        if (leaves[i].depth != leaves.front().depth)
          lines.add(ProblemKind::IndexTree,
                    "leaf page " + std::to_string(leaves[i].page) + " is at depth " +
                        std::to_string(leaves[i].depth) + ", the first leaf at " +
                        std::to_string(leaves.front().depth),
                    leaves[i].page);
      }
      for (const auto& [node, e] : separators) {
        std::optional<IndexEntry> last;
        const uint32_t child = e.child;  // clang 14 cannot capture a structured binding
        attempt(lines, "node page " + std::to_string(node),
                [&] { last = jet::last_entry_under(pager_, t.page, child); });
        if (last && (last->key != e.key || last->row != e.row) && jet::compare_entries(*last, e) < 0) {
          // Above the child's last entry: a separator our deletion keeps when
          // the parent page cannot hold the longer exact one. It was the
          // child's last entry once, so it is still below the next child's
          // first, and every search still finds its way.
          report_.warnings.push_back(name + ": node page " + std::to_string(node) +
                                     " has a separator for child " + std::to_string(e.child) +
                                     " above that child's last entry");
        } else if (!last || last->key != e.key || last->row != e.row) {
          lines.add(ProblemKind::IndexTree,
                    "node page " + std::to_string(node) + " has an entry for child " +
                        std::to_string(e.child) + " that is not that child's last entry",
                    node);
        }
      }
    }

    check_entries(t, idx, live, lines);
  }

  // The entries in key order against the live rows.
  void check_entries(const TableDef& t, const jet::RealIndex& idx, const std::vector<RowId>& live,
                     Lines& lines) {
    jet::RowDecoder dec(pager_, t);
    std::vector<bool> wanted(t.columns.size(), false);
    for (const jet::IndexColumn& ic : idx.columns)
      if (auto pos = t.column_by_number(ic.column_number)) wanted[*pos] = true;
    auto values_of = [&](RowId id, std::vector<jet::Value>& out) {
      const jet::RowLocation loc = jet::locate_row(pager_, t, id);
      dec.decode(loc.bytes, loc.data_page, out, &wanted);
    };
    auto any_null = [&](const std::vector<jet::Value>& v) {
      for (const jet::IndexColumn& ic : idx.columns) {
        auto pos = t.column_by_number(ic.column_number);
        if (pos && v[*pos].null && v[*pos].type != jet::ColumnType::Boolean) return true;
      }
      return false;
    };

    // Each entry as walked, with our encoding of its row's values where that
    // differs from the stored key; judged once the walk is done, since
    // whether a key stands where it should depends on its neighbours.
    struct Walked {
      IndexEntry entry;
      uint32_t leaf = 0;
      std::optional<std::vector<uint8_t>> ours;  // only where it differs from the stored key
      size_t live_pos = SIZE_MAX;                // the row's place in `live`; SIZE_MAX when it is not live
      std::string value;                         // the row's key values, for a note
    };
    std::vector<Walked> walked;

    std::vector<bool> seen(live.size(), false);
    std::vector<uint32_t> entries_of(live.size(), 0);
    std::optional<IndexEntry> prev;
    bool prev_has_null = true;
    size_t entries = 0, unencodable = 0;
    std::string unencodable_reason;
    std::vector<jet::Value> values;
    attempt(lines, "its entries cannot be read", [&] {
      jet::IndexCursor cursor(pager_, t, idx);
      cursor.seek_first();
      while (cursor.next()) {
        const IndexEntry& e = cursor.current();
        const uint32_t leaf = cursor.leaf_page();
        ++entries;
        const std::string at = "entry for row " + row_name(e.row);
        if (prev && jet::compare_entries(*prev, e) >= 0)
          lines.add(ProblemKind::EntryOrder, at + " is out of key order", leaf, e.row);
        walked.push_back(Walked{e, leaf, std::nullopt, SIZE_MAX, {}});
        auto it = std::lower_bound(live.begin(), live.end(), e.row);
        if (it == live.end() || *it != e.row) {
          lines.add(ProblemKind::EntryToMissingRow, at + " points to a deleted or missing row", leaf, e.row);
          prev = e;
          prev_has_null = true;
          continue;
        }
        const size_t pos = static_cast<size_t>(it - live.begin());
        if (seen[pos])
          lines.add(ProblemKind::EntryDoubled, at + ": the row is in the index more than once", leaf, e.row);
        walked.back().live_pos = pos;
        ++entries_of[pos];
        seen[pos] = true;
        bool has_null = true;
        attempt(lines, at, [&] {
          values_of(e.row, values);
          has_null = any_null(values);
          try {
            std::vector<uint8_t> key = jet::encode_index_key(pager_.header(), t, idx, values);
            if (key != e.key) {
              walked.back().ours = std::move(key);
              walked.back().value = key_values(t, idx, values);
            }
          } catch (const jet::Error& err) {
            if (err.code() != jet::ErrorCode::NotSupported) throw;
            if (unencodable++ == 0) unencodable_reason = err.detail();
          }
        });
        if (idx.unique() && prev && !has_null && !prev_has_null && prev->key == e.key)
          lines.add(ProblemKind::UniqueKeyRepeated,
                    at + " repeats the key of the previous entry in a unique index", leaf, e.row);
        prev = e;
        prev_has_null = has_null;
      }
    });
    report_.index_entries += entries;
    if (unencodable)
      report_.warnings.push_back(lines.item() + ": keys of " + std::to_string(unencodable) +
                                 " entries not compared (" + unencodable_reason + ")");
    judge_keys(walked, entries_of, lines);
    for (size_t i = 0; i < live.size(); ++i) {
      if (seen[i]) continue;
      attempt(lines, "row " + row_name(live[i]), [&] {
        values_of(live[i], values);
        if (idx.ignore_nulls() && jet::index_columns_all_null(t, idx, values)) return;
        lines.add(ProblemKind::RowWithoutEntry, "live row " + row_name(live[i]) + " has no entry",
                  live[i].page, live[i]);
        report_.problems.back().leaves = leaves_for(walked, idx, t, values, live[i]);
      });
    }
  }

  // The leaves between which the entry of `row` (its key columns in
  // `values`) belongs, by our encoding of its key: the leaf of the first
  // entry above it and, when that entry is the first of its page, the leaf
  // before. Empty when the key cannot be made.
  template <class Walked>
  std::vector<uint32_t> leaves_for(const std::vector<Walked>& walked, const jet::RealIndex& idx,
                                   const TableDef& t, const std::vector<jet::Value>& values, RowId row) {
    IndexEntry mine;
    try {
      mine = IndexEntry{jet::encode_index_key(pager_.header(), t, idx, values), row, 0};
    } catch (const jet::Error& e) {
      if (e.code() != jet::ErrorCode::NotSupported) throw;
      return {};
    }
    // By binary search: the entries are in order but where damage put one
    // out of it, which then moves the answer by a neighbour at most.
    const size_t at = static_cast<size_t>(
        std::partition_point(walked.begin(), walked.end(),
                             [&](const Walked& w) { return jet::compare_entries(w.entry, mine) < 0; }) -
        walked.begin());
    std::vector<uint32_t> out;
    if (at < walked.size()) out.push_back(walked[at].leaf);
    if (at > 0 && (out.empty() || walked[at - 1].leaf != out.front())) out.push_back(walked[at - 1].leaf);
    return out;
  }

  // The entries whose stored key is not our encoding of their row. Such an
  // entry is a key we encode differently (Access's own, for characters its
  // sort order weighs otherwise) when it is its row's only entry and, keyed
  // by our encodings, still sorts between its neighbours: a note. When it
  // is one of several entries of its row, it is a stray copy (what a torn
  // index page shows, its pointers shifted against its keys). Otherwise the
  // row's key columns no longer hold what the entry was made from.
  template <class Walked>
  void judge_keys(const std::vector<Walked>& walked, const std::vector<uint32_t>& entries_of, Lines& lines) {
    // An entry as our encoding would key it (its stored key where ours is
    // the same, or where we have none: a deleted row, a value we cannot
    // encode).
    auto ours = [&](size_t i) {
      return IndexEntry{walked[i].ours ? *walked[i].ours : walked[i].entry.key, walked[i].entry.row, 0};
    };
    for (size_t i = 0; i < walked.size(); ++i) {
      const auto& w = walked[i];
      if (!w.ours) continue;
      const std::string at = "entry for row " + row_name(w.entry.row);
      if (entries_of[w.live_pos] > 1) {
        lines.add(ProblemKind::EntryDoubled,
                  at + " has a key that is not the encoding of the row's values (" + w.value +
                      "), and the row has another entry",
                  w.leaf, w.entry.row);
        continue;
      }
      const IndexEntry mine = ours(i);
      const bool placed = (i == 0 || jet::compare_entries(ours(i - 1), mine) < 0) &&
                          (i + 1 == walked.size() || jet::compare_entries(mine, ours(i + 1)) < 0);
      if (placed) {
        report_.notes.push_back(Note{lines.where(), w.leaf, w.entry.row, w.entry.key,
                                     lines.item() + ": " + at + " (" + w.value +
                                         ") has a key we encode differently; it sorts where it should"});
      } else {
        lines.add(ProblemKind::KeyDisagrees,
                  at + " has a key that is not the encoding of the row's values (" + w.value +
                      ") and does not sort where they belong",
                  w.leaf, w.entry.row);
      }
    }
  }

  const Pager& pager_;
  Report& report_;
  std::vector<int> owner_;
  std::vector<bool> free_;
  struct Structure {
    std::string name;
    Place where;  // a table's or an index's; empty for shared structures
  };
  std::vector<Structure> structures_;
  std::unordered_set<uint32_t> conflicts_;
  std::unordered_set<uint64_t> lval_rows_;
  int usage_maps_ = -1;
  int long_values_ = -1;
};

}  // namespace

std::string index_name(const TableDef& t, const jet::RealIndex& idx) {
  std::string names;
  for (const jet::LogicalIndex& l : t.logical_indexes)
    if (l.real_index == idx.number) names += (names.empty() ? "" : ", ") + l.name;
  return "index " + std::to_string(idx.number) + (names.empty() ? "" : " (" + names + ")") + " of table '" +
         t.name + "'";
}

Report check(const Pager& pager) {
  Report report;
  Checker(pager, report).run();
  return report;
}

Report check_file(const std::filesystem::path& path) {
  try {
    jet::Pager pager(jet::open_file(path, jet::OpenMode::ReadOnly));
    return check(pager);
  } catch (const jet::Error& e) {
    Report r;
    r.problems.push_back(Problem{ProblemKind::FileUnreadable, Place{}, std::nullopt, std::nullopt,
                                 std::nullopt, std::string("the file cannot be opened: ") + e.what()});
    return r;
  }
}

}  // namespace jet::check
