#include "jet/check/repair.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

#include "jet/data/data_page.h"
#include "jet/data/long_value.h"
#include "jet/error.h"
#include "jet/index/index_builder.h"
#include "jet/index/key_encoding.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/schema/catalog.h"
#include "jet/schema/table_def.h"
#include "jet/schema/usage_map.h"
#include "jet/storage/bytes.h"
#include "jet/storage/pager.h"
#include "jet/storage/rc4.h"
#include "jet/store/catalog_reader.h"
#include "jet/write/page_edits.h"
#include "jet/write/usage_map_edit.h"
#include "jet/write/write_group.h"

namespace jet::check {
namespace {

using jet::Bytes;
using jet::Page;
using jet::PageEdits;
using jet::Pager;
using jet::RealIndex;
using jet::RowId;
using jet::RowPointer;
using jet::TableDef;
using jet::WritePhase;

// Why the repair stops, changing nothing.
struct Refusal {
  std::string why;
};

// A file read through another, with some pages shown as edited: the
// repaired file, checked before a byte of the real one changes.
class OverlayFile final : public jet::File {
 public:
  OverlayFile(const jet::File& base, uint32_t page_size, std::map<uint32_t, Page> pages)
      : base_(base), page_size_(page_size), pages_(std::move(pages)) {}
  uint64_t size() const override { return base_.size(); }
  void read(uint64_t offset, std::span<uint8_t> out) const override {
    base_.read(offset, out);
    const uint64_t end = offset + out.size();
    for (auto it = pages_.lower_bound(static_cast<uint32_t>(offset / page_size_));
         it != pages_.end() && static_cast<uint64_t>(it->first) * page_size_ < end; ++it) {
      const uint64_t at = static_cast<uint64_t>(it->first) * page_size_;
      const uint64_t from = std::max(at, offset), to = std::min(at + page_size_, end);
      std::memcpy(out.data() + (from - offset), it->second.data() + (from - at), to - from);
    }
  }
  const std::string& name() const override { return base_.name(); }
  void acquire_write() override {
    throw jet::Error(jet::ErrorCode::ReadOnly, name(), "a check is read-only");
  }
  void release_write() override {}
  bool write_held() const override { return false; }
  void write(uint64_t, std::span<const uint8_t>) override {
    throw jet::Error(jet::ErrorCode::ReadOnly, name(), "a check is read-only");
  }
  void sync() override {}

 private:
  const jet::File& base_;
  uint32_t page_size_;
  std::map<uint32_t, Page> pages_;
};

// What a torn index page shows on that page besides keys that disagree
// with their rows: entries out of order, doubled, repeated or pointing
// nowhere, a page that does not decode or whose header disagrees with it.
bool shows_a_tear(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::Unreadable:
    case ProblemKind::IndexTree:
    case ProblemKind::EntryOrder:
    case ProblemKind::EntryToMissingRow:
    case ProblemKind::EntryDoubled:
    case ProblemKind::UniqueKeyRepeated:
      return true;
    default:
      return false;
  }
}

// Whether `p` is within the reach of a repair of the tables in `scope`
// (all of them when null): a problem of one of them, of a structure one of
// them shares a page with, or of the file as a whole.
bool within(const Problem& p, const std::set<std::string>* scope) {
  if (!scope || p.where.table.empty() || scope->count(p.where.table)) return true;
  return p.other && (p.other->table.empty() || scope->count(p.other->table));
}

uint64_t key_of(RowPointer p) {
  return (static_cast<uint64_t>(p.page) << 8) | p.row;
}

class Repairer {
 public:
  Repairer(Pager& pager, const Report& report, const std::set<std::string>* scope)
      : pager_(pager), f_(pager.format()), edits_(pager), scope_(scope) {
    for (const Problem& p : report.problems) {
      if (p.kind == ProblemKind::RowCount && stale_count(p)) stale_.insert(p.where.table);
      if (p.where.is_index()) damaged_.insert({p.where.table, p.where.index});
      if (p.other && p.other->is_index()) damaged_.insert({p.other->table, p.other->index});
    }
    // A key on a torn page may be any bytes: only those on pages without
    // a sign of a tear are kept.
    std::set<std::pair<IndexKey, uint32_t>> torn;
    for (const Problem& p : report.problems)
      if (p.where.is_index() && p.page && (shows_a_tear(p.kind) || p.kind == ProblemKind::KeyDisagrees))
        torn.insert({{p.where.table, p.where.index}, *p.page});
    for (const Note& n : report.notes)
      if (!torn.count({{n.where.table, n.where.index}, n.page}))
        kept_keys_[{n.where.table, n.where.index}][n.row] = n.key;
  }

  // Works out every change in memory; throws Refusal.
  void plan() {
    jet::Catalog catalog = jet::read_catalog(pager_);
    std::vector<std::unique_ptr<TableDef>> tables;
    for (const jet::CatalogEntry& e : catalog.objects) {
      if (e.type != static_cast<int16_t>(jet::ObjectType::Table)) continue;
      if (e.id <= 0 || static_cast<uint32_t>(e.id) >= pager_.page_count())
        throw Refusal{"table '" + e.name + "' has no definition in the file"};
      auto t = std::make_unique<TableDef>(jet::read_table_def(pager_, static_cast<uint32_t>(e.id), e.name));
      const bool reached = !scope_ || scope_->count(e.name);
      // Long-value pages of every table's columns: those of the tables in
      // reach are where orphans are freed, unless a table beyond reach
      // lists the page too.
      for (const jet::LongValueMaps& m : t->long_value_maps) {
        if (m.owned.page == 0) continue;
        for (uint32_t p : jet::read_usage_map(pager_, m.owned))
          (reached ? lval_pages_ : lval_beyond_).insert(p);
      }
      // Every table's rows are read for the long values they point at.
      repair_table(*t, !e.is_system(), reached);
      tables.push_back(std::move(t));
    }
    free_orphans();
  }

  PageEdits& edits() { return edits_; }
  std::vector<std::string>& done() { return done_; }

 private:
  using IndexKey = std::pair<std::string, int>;  // table name, real index number

  void repair_table(const TableDef& t, bool user, bool reached) {
    jet::RowDecoder dec(pager_, t);
    std::vector<RowId> live;
    jet::RowLayout layout;
    {
      jet::TableScan scan(pager_, t);
      while (scan.next()) {
        const jet::RowLocation& loc = scan.current();
        live.push_back(loc.id);
        dec.layout(loc.bytes, loc.data_page, layout);
        for (size_t i = 0; i < t.columns.size(); ++i) {
          if (!jet::is_long_value(t.columns[i].type) || !layout.fields[i].present ||
              layout.fields[i].length == 0)
            continue;
          Bytes field = loc.bytes.subspan(layout.fields[i].start, layout.fields[i].length);
          for (const RowPointer& r : jet::long_value_rows(pager_, field, loc.data_page))
            referenced_.insert(key_of(r));
        }
      }
    }
    if (!reached) return;
    if (user && live.size() != t.row_count) {
      Page& tdef = edits_.edit(t.page, WritePhase::Table);
      const auto n = static_cast<uint32_t>(live.size());
      jet::put_u32(tdef, f_.tdef_row_count, n);
      done_.push_back("table '" + t.name + "': row count set to " + std::to_string(n) + " (was " +
                      std::to_string(t.row_count) +
                      (stale_.count(t.name) ? ", left stale: no cut-off deletion leaves that count)" : ")"));
    }
    for (const RealIndex& idx : t.real_indexes)
      if (damaged_.count({t.name, static_cast<int>(idx.number)})) rebuild_index(t, idx, live);
  }

  // The index built afresh from the table's live rows, as the builder
  // builds one, on the pages the index owns; its root stays where the
  // table definition says it is. A row whose entry held a key we encode
  // differently, standing where it should, keeps that key.
  void rebuild_index(const TableDef& t, const RealIndex& idx, const std::vector<RowId>& live) {
    const std::string name = index_name(t, idx);
    jet::IndexBuilder builder(f_, t.page, idx.unique(), name);
    jet::RowDecoder dec(pager_, t);
    std::vector<bool> wanted(t.columns.size(), false);
    std::vector<size_t> key_columns;
    for (const jet::IndexColumn& c : idx.columns)
      if (auto i = t.column_by_number(c.column_number)) {
        wanted[*i] = true;
        key_columns.push_back(*i);
      }
    std::vector<jet::Value> values;
    std::vector<uint8_t> key;
    const auto kept = kept_keys_.find({t.name, static_cast<int>(idx.number)});
    for (RowId id : live) {
      const jet::RowLocation loc = jet::locate_row(pager_, t, id);
      dec.decode(loc.bytes, loc.data_page, values, &wanted);
      bool any_null = false;
      for (size_t i : key_columns) {
        if (t.columns[i].type == jet::ColumnType::Boolean) values[i].null = false;
        any_null = any_null || values[i].null;
      }
      const bool all_null = jet::index_columns_all_null(t, idx, values);
      if (all_null && idx.ignore_nulls()) continue;
      if (kept != kept_keys_.end() && kept->second.count(id)) {
        builder.add(kept->second.at(id), all_null, any_null, id.page, id.row);
        continue;
      }
      try {
        jet::encode_index_key(pager_.header(), t, idx, values, key);
      } catch (const jet::Error& e) {
        if (e.code() != jet::ErrorCode::NotSupported) throw;
        throw Refusal{name + " cannot be rebuilt: " + e.detail()};
      }
      builder.add(key, all_null, any_null, id.page, id.row);
    }

    // The pages it may use: those its map lists that are its pages (or
    // were, freed by a deletion whose other writes did not land), and its
    // root. Never a page another index of the file lists.
    std::set<uint32_t> pool{idx.root};
    for (uint32_t p : jet::read_usage_map(pager_, idx.map)) {
      Bytes page = edits_.view(p);
      const bool index_page = page[0] == jet::kPageIndexLeaf || page[0] == jet::kPageIndexNode;
      const bool freed = page[0] == 0 && page[1] == 0 && page[2] == 0 && page[3] == 0;
      if ((index_page || freed) && jet::u32(page, f_.idx_owner) == t.page) pool.insert(p);
    }
    for (const TableDef* other : all_index_owners())
      for (const RealIndex& o : other->real_indexes) {
        if (other->page == t.page && o.number == idx.number) continue;
        pool.erase(o.root);
        for (uint32_t p : jet::read_usage_map(pager_, o.map)) pool.erase(p);
      }
    if (!pool.count(idx.root)) throw Refusal{name + ": its root page is listed by another index"};
    // Beyond those, if it needs more: freed index pages of the table that
    // no index lists any more.
    std::vector<uint32_t> spare;
    for (uint32_t p : jet::read_usage_map(pager_, jet::kGlobalFreeMap)) {
      if (pool.count(p) || listed_by_an_index(p)) continue;
      Bytes page = edits_.view(p);
      if (page[0] == 0 && page[1] == 0 && page[2] == 0 && page[3] == 0 &&
          jet::u32(page, f_.idx_owner) == t.page)
        spare.push_back(p);
    }

    struct Count final : jet::IndexPageSink {
      uint32_t n = 0;
      uint32_t allocate() override { return ++n; }
      void write(uint32_t, std::span<const uint8_t>) override {}
    } count;
    try {
      builder.build(count);
    } catch (const jet::Error& e) {
      throw Refusal{name + " cannot be rebuilt: " + e.detail()};
    }
    if (count.n > pool.size() + spare.size())
      throw Refusal{name + " needs " + std::to_string(count.n) + " pages, it owns " +
                    std::to_string(pool.size())};

    std::vector<uint32_t> order;
    for (uint32_t p : pool)
      if (p != idx.root) order.push_back(p);
    order.insert(order.end(), spare.begin(), spare.end());
    order.resize(count.n - 1);
    order.push_back(idx.root);
    struct ToPages final : jet::IndexPageSink {
      PageEdits& edits;
      const std::vector<uint32_t>& order;
      size_t next = 0;
      ToPages(PageEdits& e, const std::vector<uint32_t>& o) : edits(e), order(o) {}
      uint32_t allocate() override { return order.at(next++); }
      void write(uint32_t n, std::span<const uint8_t> bytes) override {
        Page& p = edits.edit(n, WritePhase::Index);
        std::copy(bytes.begin(), bytes.end(), p.begin());
      }
    } sink(edits_, order);
    builder.build(sink);

    const std::set<uint32_t> used(order.begin(), order.end());
    for (uint32_t p : spare) pool.insert(p);
    for (uint32_t p : pool) {
      if (!used.count(p) && std::find(spare.begin(), spare.end(), p) != spare.end()) continue;
      if (used.count(p)) {
        if (!jet::set_usage_bit(pager_, edits_, idx.map, p, true, WritePhase::Index))
          throw Refusal{name + ": its map cannot list page " + std::to_string(p)};
        jet::set_usage_bit(pager_, edits_, jet::kGlobalFreeMap, p, false, WritePhase::Index);
      } else {
        Page& bytes = edits_.edit(p, WritePhase::Index);
        std::fill(bytes.begin(), bytes.begin() + 4, uint8_t{0});
        jet::set_usage_bit(pager_, edits_, idx.map, p, false, WritePhase::Index);
        jet::set_usage_bit(pager_, edits_, jet::kGlobalFreeMap, p, true, WritePhase::Index);
      }
    }
    done_.push_back(name + ": rebuilt from " + std::to_string(builder.size()) + " rows on " +
                    std::to_string(count.n) + " pages");
  }

  bool listed_by_an_index(uint32_t page) {
    if (!listed_loaded_) {
      for (const TableDef* t : all_index_owners())
        for (const RealIndex& o : t->real_indexes) {
          listed_.insert(o.root);
          for (uint32_t p : jet::read_usage_map(pager_, o.map)) listed_.insert(p);
        }
      listed_loaded_ = true;
    }
    return listed_.count(page) != 0;
  }

  // Every table of the file, for the pages their indexes hold.
  std::vector<const TableDef*> all_index_owners() {
    if (!index_tables_loaded_) {
      jet::Catalog catalog = jet::read_catalog(pager_);
      for (const jet::CatalogEntry& e : catalog.objects)
        if (e.type == static_cast<int16_t>(jet::ObjectType::Table) && e.id > 0 &&
            static_cast<uint32_t>(e.id) < pager_.page_count())
          index_tables_.push_back(
              std::make_unique<TableDef>(jet::read_table_def(pager_, static_cast<uint32_t>(e.id), e.name)));
      index_tables_loaded_ = true;
    }
    std::vector<const TableDef*> out;
    for (const auto& o : index_tables_) out.push_back(o.get());
    return out;
  }

  // Long-value rows that no live row points at: what a deletion cut off
  // before its long values were freed leaves. Flagged deleted, their bytes
  // left in place, as a deletion does.
  void free_orphans() {
    size_t freed = 0;
    for (uint32_t p : lval_pages_) {
      if (lval_beyond_.count(p)) continue;
      jet::DataPage dp(pager_, p, pager_.read(p));
      if (dp.owner() != jet::kLvalOwner) continue;
      for (uint16_t r = 0; r < dp.row_count(); ++r) {
        const jet::Slot s = dp.slot(r);
        if (s.flags != 0 || referenced_.count(key_of(RowPointer{p, static_cast<uint8_t>(r)}))) continue;
        try {
          edits_.delete_slot(p, r, WritePhase::Orphans);
        } catch (const jet::Error& e) {
          throw Refusal{"long-value page " + std::to_string(p) + ": " + e.detail()};
        }
        ++freed;
      }
    }
    if (freed) done_.push_back(std::to_string(freed) + " long-value rows that no row points at freed");
  }

  Pager& pager_;
  const jet::Format& f_;
  PageEdits edits_;
  // The indexes with damage, and the stored keys their rebuild keeps.
  std::set<IndexKey> damaged_;
  std::map<IndexKey, std::map<RowId, std::vector<uint8_t>>> kept_keys_;
  std::vector<std::string> done_;
  const std::set<std::string>* scope_;  // the tables in reach; all when null
  std::set<std::string> stale_;         // tables whose row count was left stale
  std::set<uint32_t> lval_pages_;       // long-value pages of the tables in reach
  std::set<uint32_t> lval_beyond_;      // ... and of those beyond it
  std::unordered_set<uint64_t> referenced_;
  std::vector<std::unique_ptr<TableDef>> index_tables_;
  bool index_tables_loaded_ = false;
  std::set<uint32_t> listed_;
  bool listed_loaded_ = false;
};

RepairResult refused(std::string why) {
  RepairResult r;
  r.status = RepairStatus::Refused;
  r.message = std::move(why);
  return r;
}

// Gives write access back however the repair ends.
class WriteHold {
 public:
  explicit WriteHold(jet::File& file) : file_(file) {}
  WriteHold(const WriteHold&) = delete;
  ~WriteHold() { file_.release_write(); }

 private:
  jet::File& file_;
};

}  // namespace

bool crash_damage(const Problem& problem, const Report& report) {
  switch (problem.kind) {
    case ProblemKind::RowCount:
      return problem.counted > problem.live_rows &&
             problem.counted - problem.live_rows <= problem.deleted_rows;
    case ProblemKind::KeyDisagrees: {
      // Our deletions never change a row, and an index page they wrote in
      // whole holds only keys made from its rows: a key that disagrees with
      // its row is crash damage only on a page that a cut-off deletion tore,
      // as the page itself shows. Either it shows a tear (entries out of
      // order, doubled, repeated or pointing nowhere, or a page that does
      // not decode), or it lost the entry of a row that deletion was taking
      // (a live row without an entry whose key belongs on that page) and
      // the entry that disagrees is of a row it was taking too (one that
      // lost an entry of another index): a torn page splices the keys of
      // the entries around the ones taken out. Anywhere else the page holds
      // what it held before the deletion, so the row's values are not what
      // its entry was made from: changed in place, which no crash of ours
      // does, whatever else the file shows.
      if (!problem.page) return false;
      bool lost_here = false, row_taken = false;
      for (const Problem& p : report.problems) {
        if (&p == &problem || p.where.table != problem.where.table) continue;
        if (p.where == problem.where && p.page == problem.page && shows_a_tear(p.kind)) return true;
        if (p.kind != ProblemKind::RowWithoutEntry) continue;
        if (p.where == problem.where &&
            std::find(p.leaves.begin(), p.leaves.end(), *problem.page) != p.leaves.end())
          lost_here = true;
        if (p.where != problem.where && p.row && p.row == problem.row) row_taken = true;
      }
      return lost_here && row_taken;
    }
    case ProblemKind::PageShared:
      return problem.where.is_index() && problem.other && problem.other->is_index();
    case ProblemKind::PageMarkedFree:
    case ProblemKind::Unreadable:
    case ProblemKind::UsageMap:
    case ProblemKind::IndexTree:
    case ProblemKind::EntryOrder:
    case ProblemKind::EntryToMissingRow:
    case ProblemKind::EntryDoubled:
    case ProblemKind::RowWithoutEntry:
    case ProblemKind::UniqueKeyRepeated:
      return problem.where.is_index();
    case ProblemKind::FileUnreadable:
    case ProblemKind::OverflowShared:
    case ProblemKind::LongValue:
      return false;
  }
  return false;
}

bool stale_count(const Problem& problem) {
  return problem.kind == ProblemKind::RowCount &&
         !(problem.counted > problem.live_rows &&
           problem.counted - problem.live_rows <= problem.deleted_rows);
}

RepairResult repair(std::unique_ptr<jet::File> file) {
  // Write access first: what is checked and planned is then what is
  // written over, with no other writer in between.
  try {
    file->acquire_write();
  } catch (const jet::Error& e) {
    return refused(std::string("write access cannot be taken: ") + e.what());
  }
  jet::File& held = *file;
  std::unique_ptr<jet::Pager> opened;
  try {
    opened = std::make_unique<jet::Pager>(std::move(file));
  } catch (const jet::Error& e) {
    // The file went with the failed pager, and its write access with it.
    return refused(std::string("the file cannot be opened: ") + e.what());
  }
  WriteHold hold(held);
  return repair_held(*opened);
}

namespace {

RepairResult repair_within(jet::Pager& pager, const std::set<std::string>* scope) {
  const Report whole = check(pager);
  // The problems within reach; those beyond it stay as they are, and must
  // still be all there is beyond it after the repair.
  Report report = whole;
  report.problems.clear();
  std::multiset<std::string> beyond;
  for (const Problem& p : whole.problems) {
    if (within(p, scope))
      report.problems.push_back(p);
    else
      beyond.insert(p.message);
  }
  for (const Problem& p : report.problems)
    if (!crash_damage(p, report) && !stale_count(p)) {
      if (p.kind == ProblemKind::KeyDisagrees)
        return refused(
            "a row's key columns disagree with its index entry, which no interrupted deletion "
            "leaves (the row was changed in place?), so not repaired: " +
            p.message);
      return refused("not what an interrupted deletion leaves, so not repaired: " + p.message);
    }
  Repairer repairer(pager, report, scope);
  try {
    repairer.plan();
  } catch (const Refusal& r) {
    return refused(r.why);
  } catch (const jet::Error& e) {
    return refused(std::string("a structure the repair needs cannot be read: ") + e.what());
  } catch (const jet::OutOfBounds&) {
    return refused("a structure the repair needs is cut short");
  }
  RepairResult result;
  PageEdits& edits = repairer.edits();
  if (edits.empty()) {
    if (!report.ok()) return refused("nothing found to put right, yet: " + report.problems.front().message);
    return result;
  }

  // The file as it would be, checked first.
  std::map<uint32_t, Page> pages;
  for (uint32_t n : edits.pages()) {
    Bytes b = edits.view(n);
    Page& page = pages.emplace(n, Page(b.begin(), b.end())).first->second;
    // The overlay stands for the file: in an encoded one, pages as stored.
    if (pager.encoded() && n != 0) jet::apply_page_key(pager.header().db_key, n, page);
  }
  {
    jet::Pager after(std::make_unique<OverlayFile>(pager.file(), pager.page_size(), std::move(pages)));
    const Report check_after = check(after);
    for (const Problem& p : check_after.problems) {
      if (!within(p, scope)) {
        auto was = beyond.find(p.message);
        if (was != beyond.end()) {
          beyond.erase(was);
          continue;
        }
      }
      return refused("the repair would not leave the file consistent: " + p.message);
    }
  }

  // Through the same barriers as a deletion: the indexes, a flush, the long
  // values, a flush, the row counts, a flush.
  jet::WriteGroup group;
  try {
    edits.apply(pager, group);
    group.commit(pager);
    pager.file().sync();
  } catch (...) {
    // Nothing will write this group again (the repair runs afresh the next
    // time): readers see the file as the failure left it, not the images
    // the group held.
    for (uint32_t n : edits.pages()) {
      pager.unpin(n);
      pager.release_patches(n);
    }
    pager.refresh();
    throw;
  }
  result.status = RepairStatus::Repaired;
  result.done = std::move(repairer.done());
  return result;
}

}  // namespace

RepairResult repair_held(jet::Pager& pager) {
  return repair_within(pager, nullptr);
}

RepairResult repair_held(jet::Pager& pager, const std::set<std::string>& tables) {
  return repair_within(pager, &tables);
}

RepairResult repair_file(const std::filesystem::path& path) {
  return repair(jet::open_file(path, jet::OpenMode::SharedUpdate));
}

RepairResult repair_bytes(std::vector<uint8_t>& bytes) {
  auto shared = std::make_shared<std::vector<uint8_t>>(bytes);
  RepairResult r = repair(jet::memory_file("db", shared));
  bytes = *shared;
  return r;
}

}  // namespace jet::check
