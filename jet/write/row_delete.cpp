// Deleting a row. The rules this unit keeps, stated here only and cited
// elsewhere by their numbers: rules 2, 3 and 6 are the write order, which
// this unit gives each change (WritePhase, page_edits.h) and
// WriteGroup::commit carries out (write_group.h).
//
// 1. Everything a deletion will change is read and checked first, and the
//    new page images are built in memory (PageEdits); a failure before the
//    first write leaves the file untouched.
// 2. The pages then go to the file in this order (WritePhase):
//      a. index pages: the row loses its entries while it is still whole.
//         Cut off here, the file has a live row missing from some indexes:
//         every row still reads back, and a repair rebuilds the index.
//      b. the row's data page: the slot is flagged deleted (0xC000). From
//         here on no reader sees the row.
//      c. long-value rows and overflow targets of the row: nothing points at
//         them any more, so a cut before this step only leaves orphans
//         that no reader shows.
//      d. the tdef's row count, which Access itself lets drift.
//    Writing the row before its index entries would, on a crash, leave
//    entries pointing at a deleted row: the one state Access reports as
//    damage. Freeing long values before the row would leave a live row
//    whose memo cannot be read.
// 3. The deletions of a group (those of about a second, or of one action of
//    the user; jet/write/write_group.h) go out together, phase by phase,
//    with a flush to stable storage between the phases (a group whose index
//    pages fill its memory sends them out early, unflushed: they are still
//    the first phase, and its rows wait for the group). A power cut lets
//    any part of the writes since the last flush reach the disk, in any
//    order; since every write of one phase is on the disk before any of
//    the next goes out, what a power cut leaves is always one of the states
//    above, for each deletion of the group: a live row missing from an
//    index, a deleted row whose long values or overflow target are not yet
//    freed, a row count too high. None of them loses a live row or a live
//    row's long value; a repair (jetcheck --repair) puts each right, and
//    running the deletion again completes it. Other programs may see a
//    group's deletions in part until the group ends.
// 4. Data and long-value pages change only in the deleted row's slot entry
//    (two aligned bytes): the row's bytes stay, counted as used, and no other
//    row moves. A page write cut between its sectors therefore leaves every
//    other row of the page as it was. Access moves the rows up to reclaim
//    the bytes; it reads pages left either way, and a compaction reclaims
//    the space. Index pages are rewritten and can tear: that damages the
//    index only, which a repair rebuilds from the rows.
// 5. A deletion that an earlier one left half-done still completes: an entry
//    already gone from an index is no fault, a long value whose chain was
//    already freed in part frees what is left of it, and nothing is freed
//    that the row does not own.
// 6. Relationships are checked on the rows as they are before any change;
//    a cascade deletes the dependent rows in the same change, dependants
//    first, each one once even when relationships form a cycle. In a group
//    the data pages go out deepest dependants first, a flush between the
//    levels: a power cut never leaves a row whose enforced relationship
//    names a row already gone.
#include "jet/write/row_delete.h"

#include <algorithm>
#include <set>
#include <string>

#include "jet/data/collation.h"
#include "jet/data/data_page.h"
#include "jet/data/long_value.h"
#include "jet/index/key_encoding.h"
#include "jet/rows/row_decoder.h"
#include "jet/storage/guarded.h"
#include "jet/store/table_store.h"
#include "jet/write/index_delete.h"
#include "jet/write/slot_delete.h"

namespace jet {
namespace {

// Decodes only the columns some index or relationship needs: long values
// of other columns would cost page reads for nothing.
std::vector<Value> decode_row(const TableStore& store, const TableDef& t, const RowLocation& loc,
                              const std::vector<bool>& wanted) {
  RowDecoder dec(store.pager(), t);
  std::vector<Value> values;
  dec.decode(loc.bytes, loc.data_page, values, &wanted);
  return values;
}

std::vector<bool> index_columns(const TableDef& t) {
  std::vector<bool> wanted(t.columns.size(), false);
  for (const RealIndex& idx : t.real_indexes)
    for (const IndexColumn& c : idx.columns)
      if (auto i = t.column_by_number(c.column_number)) wanted[*i] = true;
  return wanted;
}

// Jet matches keys through indexes, whose text keys fold case: so must we.
bool key_values_equal(const Value& a, const Value& b) {
  if (a.null || b.null) return false;
  switch (a.type) {
    case ColumnType::Text:
    case ColumnType::Memo:
      return (b.type == ColumnType::Text || b.type == ColumnType::Memo) && text_equal(a.s, b.s);
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
      return a.d == b.d;
    case ColumnType::Binary:
    case ColumnType::Guid:
    case ColumnType::Numeric:
    case ColumnType::Ole:
      return a.s == b.s;
    default:
      return a.i == b.i;
  }
}

// A table and the file's header as if every text column sorted in General.
struct GeneralStandIn {
  Header header;
  TableDef table;
};

GeneralStandIn general_stand_in(const Pager& pager, const TableDef& t) {
  constexpr uint16_t kGeneral = 1033;
  GeneralStandIn g{pager.header(), t};
  g.header.sort_order = kGeneral;
  g.header.sort_version = 0;
  for (Column& c : g.table.columns)
    if (c.type == ColumnType::Text || c.type == ColumnType::Memo) {
      c.sort_order = kGeneral;
      c.sort_version = 0;
    }
  return g;
}

struct DeletePlanner {
  const TableStore& store;
  const std::vector<Relationship>& rels;
  DeletePlan plan;
  std::set<std::pair<uint32_t, RowId>> seen;

  // Rows of `child` whose columns `cols` hold `key`, found by looking at
  // every row: an index led by those columns could narrow the search, but
  // after a power cut an index may lack the entries of live rows (the state
  // a repair puts right), and a relationship must never be judged on an
  // entry that is missing. Only deleting a row that others refer to pays
  // for this scan.
  std::vector<RowId> referring_rows(const TableDef& child, const std::vector<size_t>& cols,
                                    const std::vector<Value>& key) {
    RowDecoder dec(store.pager(), child);
    std::vector<bool> wanted(child.columns.size(), false);
    for (size_t c : cols) wanted[c] = true;
    std::vector<Value> crow;
    std::vector<RowId> refs;
    store.scan(child, [&](const RowLocation& cl) {
      dec.decode(cl.bytes, cl.data_page, crow, &wanted);
      for (size_t k = 0; k < cols.size(); ++k)
        if (!key_values_equal(crow[cols[k]], key[k])) return;
      refs.push_back(cl.id);
    });
    return refs;
  }

  void add(const TableDef& t, RowId id, const std::string& chain, uint8_t depth) {
    if (!seen.insert({t.page, id}).second) return;  // already going: cycles end here
    RowLocation loc = locate_row(store.pager(), t, id);
    std::vector<Value> values;
    bool decoded = false;
    for (const Relationship& r : rels) {
      if (!r.enforced() || !names_equal(r.referenced_table, t.name)) continue;
      if (!decoded) {
        values = decode_row(store, t, loc, std::vector<bool>(t.columns.size(), true));
        decoded = true;
      }
      std::vector<Value> key;
      bool any_null = false;
      for (const auto& c : r.referenced_columns) {
        auto i = t.find_column(c);
        if (!i)
          throw Error(ErrorCode::Corrupt, store.file_name(),
                      "relationship '" + r.name + "' names missing column '" + c + "' of '" + t.name + "'");
        key.push_back(values[*i]);
        any_null = any_null || values[*i].null;
      }
      if (any_null) continue;  // nothing can refer to a null key
      const TableDef& child = store.table(r.referencing_table);
      std::vector<size_t> cols;
      for (const auto& c : r.referencing_columns) {
        auto i = child.find_column(c);
        if (!i)
          throw Error(
              ErrorCode::Corrupt, store.file_name(),
              "relationship '" + r.name + "' names missing column '" + c + "' of '" + child.name + "'");
        cols.push_back(*i);
      }
      std::vector<RowId> refs = referring_rows(child, cols, key);
      if (refs.empty()) continue;
      if (!r.cascade_delete())
        throw Error(ErrorCode::InvalidArgument, store.file_name(),
                    "cannot delete the row of '" + t.name + "': rows of '" + child.name +
                        "' refer to it through relationship '" + r.name + "'" + chain,
                    -1, {.table = t.name, .referring_table = child.name, .relationship = r.name});
      for (RowId c : refs)
        add(child, c, chain.empty() ? " (cascading from '" + t.name + "')" : chain,
            static_cast<uint8_t>(std::min(depth + 1, 255)));
    }
    plan.rows.push_back({&t, id, depth});
  }
};

}  // namespace

void check_cascade_tables(const TableStore& store, const std::vector<Relationship>& rels,
                          const TableDef& table) {
  std::vector<std::string> next{table.name};
  std::set<std::string> seen{name_key(table.name)};
  while (!next.empty()) {
    const std::string at = std::move(next.back());
    next.pop_back();
    for (const Relationship& r : rels) {
      if (!r.enforced() || !names_equal(r.referenced_table, at)) continue;
      if (!seen.insert(name_key(r.referencing_table)).second) continue;
      store.table(r.referencing_table);  // throws when the file lacks it
      next.push_back(r.referencing_table);
    }
  }
}

DeletePlan plan_delete(const TableStore& store, const std::vector<Relationship>& rels, const TableDef& table,
                       RowId row) {
  DeletePlanner p{store, rels, {}, {}};
  guarded(store.pager(), [&] { p.add(table, row, "", 0); });
  return std::move(p.plan);
}

void build_delete_edits(const TableStore& store, const DeletePlan& plan, PageEdits& edits,
                        IndexPageCache& cache, LongValueRefs& long_values) {
  const Pager& pager = store.pager();
  const Format& f = pager.format();
  // A slot that is not there is refused, as damage of that page, before
  // anything is written.
  auto drop = [&](uint32_t page, uint16_t row, WritePhase phase, uint8_t depth = 0) {
    try {
      edits.delete_slot(page, row, phase, depth);
    } catch (const Error& e) {
      if (e.code() != ErrorCode::InvalidArgument) throw;
      pager.corrupt(page, "cannot delete row " + std::to_string(row) + ": " + e.detail());
    }
  };
  // Flagged deleted (both flags: an overflow target alone carries 0x8000),
  // as this change sees the page: a value's rows may sit on a page an
  // earlier target of the same change already edited.
  auto slot_deleted = [&](RowPointer at) {
    constexpr uint16_t kGone = kSlotDeleted | kSlotOverflow;
    Bytes page = edits.view(at.page);
    const size_t off = f.data_row_table + 2u * at.row;
    return off + 2 > page.size() || (u16(page, off) & kGone) == kGone;
  };
  guarded(pager, [&] {
    for (const auto& target : plan.rows) {
      const TableDef& t = *target.table;
      const RowLocation loc = locate_row(pager, t, target.row);
      const std::vector<Value> values = decode_row(store, t, loc, index_columns(t));
      // Counted whole in this generation: each index lists each live row once.
      const bool counted_whole = store.census(t.page).value_or(false);
      // Per index: its keys can be built (0), guessed in General (1), or
      // neither (2: the entry is found by the row's pointer alone).
      std::optional<GeneralStandIn> general;
      std::vector<uint8_t> keys;
      for (const RealIndex& idx : t.real_indexes) {
        if (index_keys_known(pager.header(), t, idx)) {
          keys.push_back(0);
          continue;
        }
        if (!general) general = general_stand_in(pager, t);
        keys.push_back(index_keys_known(general->header, general->table, idx) ? 1 : 2);
      }

      for (const RealIndex& idx : t.real_indexes) {
        // Our best reading of the key, sure or not: the entry is looked for
        // with exactly these bytes and the row's pointer, so one found is the
        // row's own whatever the rules behind it; a key Access wrote
        // otherwise is not found that way, and the pointer alone finds it.
        // In a sort order whose keys are not known, the General keys are
        // that reading: a guess, which the same exact match checks.
        const uint8_t how = keys[static_cast<size_t>(&idx - t.real_indexes.data())];
        std::optional<std::vector<uint8_t>> key;
        if (how != 2) {
          try {
            key.emplace();
            encode_index_key_best(how == 1 ? general->header : pager.header(), how == 1 ? general->table : t,
                                  idx, values, *key);
          } catch (const Error& e) {
            if (e.code() != ErrorCode::NotSupported) throw;  // no key for this value: search by pointer alone
            key.reset();
          }
        }
        // No entry is normal for an all-null key of an ignore-nulls index,
        // and is what an interrupted earlier deletion of this row leaves
        // behind; either way there is nothing left to remove.
        remove_index_entry(pager, edits, cache, t, idx, target.row, key, counted_whole);
      }

      // The row itself; then what only it pointed at.
      drop(target.row.page, target.row.row, WritePhase::Row, target.depth);
      for (const RowPointer& o : loc.overflow)
        if (!slot_deleted(o)) drop(o.page, o.row, WritePhase::Orphans);
      RowLayout lay;
      RowDecoder(pager, t).layout(loc.bytes, loc.data_page, lay);
      for (size_t i = 0; i < t.columns.size(); ++i) {
        if (!is_long_value(t.columns[i].type) || !lay.fields[i].present || lay.fields[i].length == 0)
          continue;
        Bytes field = loc.bytes.subspan(lay.fields[i].start, lay.fields[i].length);
        // What is left of the value (an earlier deletion of this row may
        // have been cut off after freeing part of it), and of that only what
        // no other value uses: a cross-linked value must not take the rows of
        // the value it shares them with.
        for (const RowPointer& lv :
             long_values.release(pager, t, live_long_value_rows(pager, field, loc.data_page)))
          if (!slot_deleted(lv)) drop(lv.page, lv.row, WritePhase::Orphans);
      }

      // Row count in the first tdef page; it cannot go below zero.
      Page& tdef = edits.edit(t.page, WritePhase::Table);
      const uint32_t count = u32(Bytes(tdef), f.tdef_row_count);
      if (count > 0) put_u32(tdef, f.tdef_row_count, count - 1);
    }
  });
}

}  // namespace jet
