// The write session's states (State), what holds in each, and how it moves
// between them. Write access is the file's writer lock (File::acquire_write),
// which shares only reading.
//
//   Idle         write access not held; nothing unwritten, no group waiting.
//                (A flush may still be due: the last group's final step.)
//   Holding      write access held; the group may hold deletions whose
//                pages (index, data and the later phases') have not reached
//                the file yet.
//   Unwritten    write access held; a deletion's writes failed part-way (the
//                group had to be written before it, and that failed). Its
//                page images are still those of the file as it was, so
//                writing them all again completes it; until then nobody
//                else may write.
//   GroupFailed  write access held; the group's last commit failed. Its
//                rows stay deleted for every reader here, and writing the
//                group again completes them.
//
//   Idle        --delete_row-->    Holding (or Unwritten / GroupFailed when a
//                                  write fails); a deletion refused before
//                                  anything was written gives write access
//                                  back at once: Idle
//   Holding     --delete_row-->    Holding; the group is written when it is
//                                  large or a second old (GroupFailed when
//                                  that fails)
//   Unwritten   --delete_row, end_writes--> the unwritten deletion is written
//                                  first (Unwritten while that fails)
//   GroupFailed --delete_row of a row of the group, end_writes--> the group
//                                  is written again
//   any         --end_writes-->    Idle once every write went out; on a
//                                  failure the state stays as it was, write
//                                  access held
//
// A failed flush ends the writing for good: the pager's file takes no more
// writes or flushes (ending_writes_on_failed_flush), so from then on every
// call that would write fails with that error and the state stays where it
// was, write access held, until the database is closed. The next open
// starts from the file as it is.
//
// Debug builds check at the end of every call of delete_row(), end_writes()
// and flush(), returning or throwing, that the state's conditions hold and
// that the call moved from its first state to one the list allows
// (check_transition).
#include "jet/write/write_session.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>
#include <vector>

#include "jet/data/data_page.h"
#include "jet/storage/guarded.h"
#include "jet/storage/lock_file.h"
#include "jet/store/table_store.h"
#include "jet/write/delete_target.h"

namespace jet {
namespace {

std::string holders_text(const std::vector<LockHolder>& holders) {
  std::string out;
  for (const LockHolder& h : holders) {
    if (!out.empty()) out += ", ";
    out += h.computer + (h.user.empty() ? "" : " (" + h.user + ")");
  }
  return out;
}

constexpr auto kSyncInterval = std::chrono::seconds(1);
// A group holds the deletions of about a second: the slot flags of their
// rows, long values and overflow targets (a few bytes each, on at most
// kMaxGroupPages pages), the pages that go out after the index phase
// (table definitions, usage maps, freed index pages), and their index
// pages, up to kMaxGroupBytes of page images. Past that, the index pages
// go out ahead of the group (WriteGroup::spill: written, not flushed, the
// rows still held back), and the group goes on; it is written at once only
// when that frees too little. Writing the whole group each time its index
// pages filled the memory (every half second in a 2 GB file) wrote many
// index pages again in the next group, with three flushes a group.
constexpr size_t kMaxGroupBytes = 32u << 20;
constexpr size_t kMaxGroupPages = 65536;

}  // namespace

WriteSession::WriteSession(TableStore& store) : store_(store), group_bytes_(kMaxGroupBytes) {}

WriteSession::~WriteSession() {
  try {
    end_writes();
    flush();
  } catch (const Error&) {
    // Nothing left to tell: every write already reached the operating system.
  }
}

bool WriteSession::held() const {
  return store_.pager().file().write_held();
}

WriteSession::State WriteSession::state() const {
  if (!held()) return State::Idle;
  if (unwritten_) return State::Unwritten;
  if (group_failed_) return State::GroupFailed;
  return State::Holding;
}

// Whether `call`, begun in `from`, may end in `to` (returning, or throwing
// when `threw`): the list at the top of this file.
bool WriteSession::allowed(Call call, State from, State to, bool threw) {
  using S = State;
  auto in = [&](std::initializer_list<State> states) {
    return std::find(states.begin(), states.end(), to) != states.end();
  };
  switch (call) {
    case Call::DeleteRow:
      if (!threw) return in({S::Holding, S::GroupFailed});
      // Refused before anything was written from Idle: write access goes
      // back. Otherwise a failed write leaves its deletion or the group to
      // be written again; an unwritten one finished first may leave Holding.
      if (from == S::Idle) return in({S::Idle, S::Unwritten, S::GroupFailed});
      return in({S::Holding, S::Unwritten, S::GroupFailed});
    case Call::EndWrites:
      if (!threw) return to == S::Idle;
      if (from == S::Idle) return to == S::Idle;  // nothing held: nothing to fail
      return in({from, S::Unwritten, S::GroupFailed});
    case Call::Flush:
      // A flush writes the group (Holding once it went out) and leaves
      // write access as it was.
      if (from == S::Idle) return to == S::Idle;
      if (!threw) return in({from, S::Holding});
      return in({from, S::GroupFailed});
  }
  return false;
}

// What each state implies, and whether the call that ends now moved as the
// list allows.
void WriteSession::check_transition([[maybe_unused]] Call call, [[maybe_unused]] State from,
                                    [[maybe_unused]] bool threw) const {
#ifndef NDEBUG
  const State to = state();
  switch (to) {
    case State::Idle:
      assert(!unwritten_ && group_.empty() && grouped_.empty() && !group_failed_);
      break;
    case State::GroupFailed:
      assert(!group_.empty());
      break;
    case State::Holding:
    case State::Unwritten:
      break;
  }
  assert(allowed(call, from, to, threw));
#endif
}

void WriteSession::commit_group() {
  if (group_.empty()) return;
  try {
    group_.commit(store_.pager());
  } catch (...) {
    group_failed_ = true;
    throw;
  }
  group_failed_ = false;
  grouped_.clear();
  // The group's flushes count as the regular one: what they left unflushed
  // (its last step) is harmless, and goes with the next flush.
  last_sync_ = std::chrono::steady_clock::now();
  unsynced_ = true;
  store_.note_own_write();
}

void WriteSession::spill_group() {
  try {
    group_.spill(store_.pager());
  } catch (...) {
    group_failed_ = true;  // the group is whole: writing it again completes it
    throw;
  }
  unsynced_ = true;
  store_.note_own_write();
}

void WriteSession::flush() {
  const State from = state();
  try {
    commit_group();
    if (unsynced_) {
      store_.pager().file().sync();
      ++syncs_;
      unsynced_ = false;
      last_sync_ = std::chrono::steady_clock::now();
    }
  } catch (...) {
    check_transition(Call::Flush, from, true);
    throw;
  }
  check_transition(Call::Flush, from, false);
}

void WriteSession::flush_if_due() {
  const auto now = std::chrono::steady_clock::now();
  if (!group_.empty() && now - group_start_ >= kSyncInterval) commit_group();
  if (unsynced_ && now - last_sync_ >= kSyncInterval) flush();
}

void WriteSession::distrust_cached() {
  if (index_pages_) index_pages_->distrust();
}

void WriteSession::begin_writes() {
  File& file = store_.pager().file();
  if (file.write_held()) return;
  try {
    file.acquire_write();
  } catch (const Error& e) {
    if (e.code() != ErrorCode::Locked) throw;
    ErrorFacts facts = e.facts();
    facts.holders = lock_file_holders(store_.file_name());
    const std::string who = holders_text(facts.holders);
    throw Error(ErrorCode::Locked, store_.file_name(),
                e.detail() + (who.empty() ? std::string() : "; the lock file names " + who), e.page(),
                std::move(facts));
  }
  // Whatever we cached may predate changes made before we took the lock.
  try {
    store_.writes_begin();
  } catch (...) {
    // The schema could not be read again (a damaged file): nothing was
    // written, and an idle program must not keep others out.
    file.release_write();
    throw;
  }
  long_values_.clear();
  distrust_cached();
  if (!unsynced_) last_sync_ = std::chrono::steady_clock::now();
}

size_t WriteSession::delete_row(const TableDef& table, RowId row) {
  const State from = state();
  // A system table, or one the catalog does not vouch for, is refused
  // before write access is even asked for.
  check_deletable(store_.pager(), store_.catalog(), table);
  const bool was_held = held();
  begin_writes();
  size_t n = 0;
  try {
    before_deleting(table, was_held);
    n = delete_row_held(table, row);
  } catch (...) {
    give_back_if_refused(was_held);
    check_transition(Call::DeleteRow, from, true);
    throw;
  }
  check_transition(Call::DeleteRow, from, false);
  return n;
}

// With write access just taken (or already held: `was_held`), what comes
// before a deletion from `table`: the table as the caller read it, the
// tables its cascades may reach, and, when write access was just taken,
// the repair of what a crash left. Everything that can refuse without
// writing is asked before the repair, so that a refusal writes nothing.
void WriteSession::before_deleting(const TableDef& table, bool was_held) {
  check_still_current(table);
  check_cascade_tables(store_, store_.relationships(), table);
  if (!was_held && hook_ && run_hook(table)) {
    after_own_repair();
    // The schema was read again after the repair: the table must still be
    // laid out as the caller read it (a rebuilt index keeps its root).
    check_still_current(table);
  }
}

// Refused before anything was written (a relationship, a damaged
// structure): an idle program must not keep others out. A group whose
// commit failed (the deletion went into it, then its flush was due) keeps
// write access like an unwritten deletion.
void WriteSession::give_back_if_refused(bool was_held) {
  if (!was_held && !unwritten_ && group_.empty()) {
    store_.writes_end();
    store_.pager().file().release_write();
  }
}

// Takes write access as delete_row does (the hook included) and keeps it,
// so that nobody adds a referring row between the check and the
// deletions; then works out each row's deletion as delete_row would,
// writing nothing. Rows already gone are passed over: their deletion
// refuses nothing.
void WriteSession::check_deletions(const TableDef& table, const std::vector<RowId>& rows) {
  const State from = state();
  check_deletable(store_.pager(), store_.catalog(), table);
  const bool was_held = held();
  begin_writes();
  try {
    before_deleting(table, was_held);
    // What an earlier failure left half-written goes out first, so that
    // the relationships are judged on the file as it will be.
    if (unwritten_) finish_unwritten();
    if (group_failed_) commit_group();
    for (RowId row : rows) {
      if (grouped_.count({table.page, row}) != 0 || deleted_meanwhile(table, row)) continue;
      const DeletePlan plan = plan_delete(store_, store_.relationships(), table, row);
      const TableDef* checked = &table;
      for (const auto& t : plan.rows)
        if (t.table != checked) check_deletable(store_.pager(), store_.catalog(), *(checked = t.table));
    }
  } catch (...) {
    give_back_if_refused(was_held);
    check_transition(Call::DeleteRow, from, true);
    throw;
  }
  check_transition(Call::DeleteRow, from, false);
}

// A lookup found a table's counts disagreeing (the query engine then read it
// by scan) and no deletion took write access since, e.g. a purge that found
// nothing left to delete: the hook runs for that table alone. When write
// access cannot be had (another program writes, a read-only file) it waits
// for a later call.
void WriteSession::repair_known_damage() {
  // Refused once in this generation: the deletions say so, not each call.
  if (!hook_ || held() || hook_refused_in_ == store_.generation()) return;
  const std::optional<uint32_t> page = store_.census_disagrees();
  const TableDef* found = page ? store_.loaded_table(*page) : nullptr;
  if (!found) return;
  const std::string name = found->name;
  File& file = store_.pager().file();
  try {
    file.acquire_write();
  } catch (const Error& e) {
    if (e.code() == ErrorCode::Locked || e.code() == ErrorCode::ReadOnly) return;
    throw;
  }
  auto give_back = [&] {
    store_.writes_end();
    file.release_write();
  };
  try {
    store_.writes_begin();  // the schema again, when another program changed the file
    distrust_cached();
    if (std::shared_ptr<const TableDef> table = store_.find_table(name))
      if (run_hook(*table)) after_own_repair();
  } catch (...) {
    give_back();
    throw;
  }
  give_back();
}

bool WriteSession::run_hook(const TableDef& table) {
  try {
    return hook_->write_access_taken(store_, table);
  } catch (...) {
    hook_refused_in_ = store_.generation();
    throw;
  }
}

// The hook wrote (a repair, flushed): nothing decoded before is to be
// trusted, the long values' counts included.
void WriteSession::after_own_repair() {
  long_values_.clear();
  distrust_cached();
}

size_t WriteSession::delete_row_held(const TableDef& table, RowId row) {
  const bool in_group = grouped_.count({table.page, row}) != 0;
  if (in_group && group_failed_) {
    // Deleted in this group, whose writes failed: writing the group again
    // completes it.
    const size_t n = grouped_.at({table.page, row});
    commit_group();
    return n;
  }
  if (unwritten_) {
    // A deletion whose writes failed part-way: its page images are still
    // those of the file as it was, so writing them all again completes it.
    const bool same = unwritten_->plan.rows.back().table == &table && unwritten_->plan.rows.back().row == row;
    const size_t n = finish_unwritten();
    if (same) return n;
  }
  // Deleted in this group (through another record set), or by another
  // program since it was read.
  if (in_group || deleted_meanwhile(table, row))
    throw Error(ErrorCode::RowDeleted, store_.file_name(),
                "row " + std::to_string(row.page) + ":" + std::to_string(row.row) + " of '" + table.name +
                    "' was deleted after it was read (by another program or through another record set)",
                row.page);
  auto unwritten = std::make_unique<UnwrittenDelete>();
  unwritten->plan = plan_delete(store_, store_.relationships(), table, row);
  // Cascades reach other tables: each of them must be deletable too.
  const TableDef* checked = &table;
  for (const auto& t : unwritten->plan.rows)
    if (t.table != checked) check_deletable(store_.pager(), store_.catalog(), *(checked = t.table));
  unwritten->edits = std::make_unique<PageEdits>(store_.pager());
  if (!index_pages_) index_pages_ = std::make_unique<IndexPageCache>();
  try {
    build_delete_edits(store_, unwritten->plan, *unwritten->edits, *index_pages_, long_values_);
  } catch (...) {
    long_values_.clear();  // counts already taken off for a deletion that is not going ahead
    throw;
  }
  unwritten_ = std::move(unwritten);
  return finish_unwritten();
}

// A definition read before the schema was last read again (another
// program changed the file) may describe a table that is no longer there:
// its rows are deleted through it only while the table stands as it
// describes.
void WriteSession::check_still_current(const TableDef& table) const {
  if (store_.loaded_table(table.page) == &table) return;
  std::shared_ptr<const TableDef> now = store_.find_table(table.name);
  if (!now || !same_layout(*now, table))
    throw Error(ErrorCode::InvalidArgument, store_.file_name(),
                "table '" + table.name +
                    "' was changed by another program after its rows were read; they must be read again",
                -1, {.table = table.name, .table_changed = true});
  check_deletable(store_.pager(), store_.catalog(), *now);
}

// The slot of a row we once read, on a data page still of its table, now
// flagged deleted: somebody else deleted the row since. Anything else
// wrong with the pointer is left to the deletion to report as damage.
bool WriteSession::deleted_meanwhile(const TableDef& table, RowId row) const {
  const Pager& pager = store_.pager();
  return guarded(pager, [&] {
    if (row.page == 0 || row.page >= pager.page_count()) return false;
    PageRef page = pager.read(row.page);
    if ((*page)[0] != kPageData) return false;
    DataPage dp(pager, row.page, page);
    return dp.owner() == table.page && row.row < dp.row_count() && dp.slot(row.row).deleted_or_target();
  });
}

size_t WriteSession::finish_unwritten() {
  UnwrittenDelete& p = *unwritten_;
  unsynced_ = true;
  // Whatever happens to the writes, the cached decodings of these pages
  // are no longer to be trusted.
  for (uint32_t n : p.edits->pages()) index_pages_->forget(n);
  if (group_.empty()) group_start_ = std::chrono::steady_clock::now();
  // What was kept of these rows is no longer to be trusted, whether their
  // deletion reaches the file or not.
  for (const auto& t : p.plan.rows) store_.row_leaving(t.table->page, t.row);
  p.edits->apply(store_.pager(), group_);  // on failure the deletion stays unwritten, and the lock held
  // The tables' definitions count the rows no more; our own change is not
  // to be taken for another program's.
  for (const auto& t : p.plan.rows) store_.rows_deleted(t.table->page, 1);
  store_.note_own_write();
  const size_t n = p.plan.rows.size();
  grouped_[{p.plan.rows.back().table->page, p.plan.rows.back().row}] = n;
  unwritten_.reset();
  const size_t page = store_.pager().page_size();
  if (group_.images() * page >= group_bytes_) {
    spill_group();
    if (group_.images() * page >= group_bytes_ / 2) commit_group();
  }
  if (group_.size() >= kMaxGroupPages) commit_group();
  flush_if_due();
  return n;
}

// A purge refreshes its job view after every deletion, so flushing here
// every time would cost a disk flush a row; the lock goes back at once, the
// flush when a second has passed since the last one (or at close). A
// deletion left unfinished by a failed write is finished first; while that
// fails the lock stays, so that nobody changes what its pages describe.
void WriteSession::end_writes() {
  const State from = state();
  File& file = store_.pager().file();
  if (!file.write_held()) return;
  try {
    if (unwritten_) finish_unwritten();
    // Nobody else may write while the group's pages wait.
    commit_group();
    flush_if_due();
  } catch (...) {
    check_transition(Call::EndWrites, from, true);
    throw;
  }
  store_.writes_end();
  file.release_write();
  check_transition(Call::EndWrites, from, false);
}

}  // namespace jet
