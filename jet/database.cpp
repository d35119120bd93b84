#include "jet/database.h"

#include <algorithm>

#include "jet/data/data_page.h"
#include "jet/query/engine.h"
#include "jet/write/delete_target.h"
#include "jet/write/row_delete.h"

namespace jet {

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, OpenMode mode) {
  return open(open_file(path, mode));
}

std::unique_ptr<Database> Database::open(std::unique_ptr<File> file) {
  return std::unique_ptr<Database>(new Database(std::move(file)));
}

Database::Database(std::unique_ptr<File> file) {
  pager_ = std::make_unique<Pager>(std::move(file));
  catalog_ = guarded(*pager_, [&] { return read_catalog(*pager_); });
}

std::string Database::format_name() const {
  return version() == Version::Jet3 ? "V1997" : "JET4";
}

const TableDef& Database::table(std::string_view name) const {
  const CatalogEntry* e = catalog_.find(name);
  if (!e)
    throw Error(ErrorCode::NotFound, file_name(), "there is no table named '" + std::string(name) + "'", -1,
                {.table = std::string(name)});
  if (e->type == static_cast<int16_t>(ObjectType::LinkedJet) || e->type == static_cast<int16_t>(ObjectType::LinkedOdbc))
    throw Error(ErrorCode::NotSupported, file_name(),
                "'" + e->name + "' is a linked table; its rows live in another database", -1,
                {.table = e->name});
  if (e->type != static_cast<int16_t>(ObjectType::Table))
    throw Error(ErrorCode::NotFound, file_name(), "'" + e->name + "' is not a table", -1, {.table = e->name});
  auto it = tables_.find(e->name);
  if (it != tables_.end()) return *it->second;
  if (e->id <= 0 || static_cast<uint32_t>(e->id) >= pager_->page_count())
    pager_->corrupt(
        -1, "table '" + e->name + "' has an invalid definition page " + std::to_string(e->id) +
                (e->id > 0 ? " past the end of the file (" + std::to_string(pager_->page_count()) + " pages)"
                           : std::string()));
  auto def = guarded(*pager_, [&] {
    return std::make_unique<TableDef>(read_table_def(*pager_, static_cast<uint32_t>(e->id), e->name));
  });
  return *tables_.emplace(e->name, std::move(def)).first->second;
}

void Database::scan(const TableDef& table, const std::function<void(const RowLocation&)>& fn) const {
  guarded(*pager_, [&] {
    TableScan s(*pager_, table);
    while (s.next()) fn(s.current());
  });
}

std::vector<std::vector<Value>> Database::read_all(const TableDef& table) const {
  std::vector<std::vector<Value>> rows;
  RowDecoder dec(*pager_, table);
  scan(table, [&](const RowLocation& loc) {
    rows.emplace_back();
    guarded(*pager_, [&] { dec.decode(loc.bytes, loc.data_page, rows.back()); });
  });
  return rows;
}

}  // namespace jet

namespace jet {
namespace {

// Names of the computers and users listed in the lock file Access keeps
// beside a database it has open ("NAME.ldb": 64-byte entries, computer
// name then user name). Only read to say who holds the file.
std::vector<LockHolder> lock_file_users(const std::string& db_file) {
  std::filesystem::path ldb = std::filesystem::u8path(db_file);
  ldb.replace_extension(".ldb");
  // Read through the engine's own file, which refuses a FIFO or a device
  // rather than waiting on it.
  std::string bytes;
  try {
    std::unique_ptr<File> f = open_file(ldb, OpenMode::ReadOnly);
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(f->size(), 255 * 64)));
    f->read(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
  } catch (const Error&) {
    return {};
  }
  std::vector<LockHolder> out;
  auto field = [](std::string_view raw) {
    std::string v;
    for (char c : raw) {
      if (c == '\0') break;
      v.push_back(c);
    }
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  };
  for (size_t at = 0; at + 64 <= bytes.size() && at < 255 * 64; at += 64) {
    LockHolder h{field(std::string_view(bytes).substr(at, 32)),
                 field(std::string_view(bytes).substr(at + 32, 32))};
    if (h.computer.empty() && h.user.empty()) continue;
    out.push_back(std::move(h));
  }
  return out;
}

std::string holders_text(const std::vector<LockHolder>& holders) {
  std::string out;
  for (const LockHolder& h : holders) {
    if (!out.empty()) out += ", ";
    out += h.computer + (h.user.empty() ? "" : " (" + h.user + ")");
  }
  return out;
}

constexpr auto kSyncInterval = std::chrono::seconds(1);
// Most pages a group holds whole (table definitions, freed index pages,
// usage maps: a few a deletion at most) before it is written, and most pages
// whose slot flags it holds back (a few bytes each).
constexpr size_t kMaxGroupHeld = 512;
constexpr size_t kMaxGroupPages = 65536;

}  // namespace

Database::~Database() {
  try {
    end_writes();
    flush();
  } catch (const Error&) {
    // Nothing left to tell: every write already reached the operating system.
  }
}

void Database::commit_group() {
  if (group_.empty()) return;
  try {
    group_.commit(*pager_);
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
  if (query_) query_->note_own_write();
}

void Database::flush() {
  commit_group();
  if (!unsynced_) return;
  pager_->file().sync();
  ++syncs_;
  unsynced_ = false;
  last_sync_ = std::chrono::steady_clock::now();
}

void Database::flush_if_due() {
  const auto now = std::chrono::steady_clock::now();
  if (!group_.empty() && now - group_start_ >= kSyncInterval) commit_group();
  if (unsynced_ && now - last_sync_ >= kSyncInterval) flush();
}

void Database::begin_writes() {
  File& file = pager_->file();
  if (file.write_held()) return;
  try {
    file.acquire_write();
  } catch (const Error& e) {
    if (e.code() != ErrorCode::Locked) throw;
    ErrorFacts facts = e.facts();
    facts.holders = lock_file_users(file_name());
    const std::string who = holders_text(facts.holders);
    throw Error(ErrorCode::Locked, file_name(),
                e.detail() + (who.empty() ? std::string() : "; the lock file names " + who), e.page(),
                std::move(facts));
  }
  // Whatever we cached may predate changes made before we took the lock.
  pager_->refresh();
  relationships_.reset();
  long_values_.clear();
  if (index_pages_) index_pages_->distrust();
  if (query_) query_->writes_begin();
  if (!unsynced_) last_sync_ = std::chrono::steady_clock::now();
}

size_t Database::delete_row(const TableDef& table, RowId row) {
  // A system table, or one the catalog does not vouch for, is refused
  // before write access is even asked for.
  check_deletable(*pager_, catalog_, table);
  const bool was_held = pager_->file().write_held();
  begin_writes();
  try {
    return delete_row_held(table, row);
  } catch (...) {
    // Refused before anything was written (a relationship, a damaged
    // structure): an idle program must not keep others out.
    if (!was_held && !pending_) {
      if (query_) query_->writes_end();
      pager_->file().release_write();
    }
    throw;
  }
}

size_t Database::delete_row_held(const TableDef& table, RowId row) {
  const bool in_group = grouped_.count({table.page, row}) != 0;
  if (in_group && group_failed_) {
    // Deleted in this group, whose writes failed: writing the group again
    // completes it.
    const size_t n = grouped_.at({table.page, row});
    commit_group();
    return n;
  }
  if (pending_) {
    // A deletion whose writes failed part-way: its page images are still
    // those of the file as it was, so writing them all again completes it.
    const bool same = pending_->plan.rows.back().table == &table && pending_->plan.rows.back().row == row;
    const size_t n = finish_pending();
    if (same) return n;
  }
  // Deleted in this group (through another record set), or by another
  // program since it was read.
  if (in_group || deleted_meanwhile(table, row))
    throw Error(ErrorCode::RowDeleted, file_name(),
                "row " + std::to_string(row.page) + ":" + std::to_string(row.row) + " of '" + table.name +
                    "' was deleted after it was read (by another program or through another record set)",
                row.page);
  if (!relationships_) relationships_ = read_relationships(*this);
  auto pending = std::make_unique<PendingDelete>();
  pending->plan = plan_delete(*this, *relationships_, table, row);
  // Cascades reach other tables: each of them must be deletable too.
  const TableDef* checked = &table;
  for (const auto& t : pending->plan.rows)
    if (t.table != checked) check_deletable(*pager_, catalog_, *(checked = t.table));
  pending->edits = std::make_unique<PageEdits>(*pager_);
  if (!index_pages_) index_pages_ = std::make_unique<IndexPageCache>();
  try {
    build_delete_edits(*this, pending->plan, *pending->edits, *index_pages_, long_values_);
  } catch (...) {
    long_values_.clear();  // counts already taken off for a deletion that is not going ahead
    throw;
  }
  pending_ = std::move(pending);
  return finish_pending();
}

// The slot of a row we once read, on a data page still of its table, now
// flagged deleted: somebody else deleted the row since. Anything else
// wrong with the pointer is left to the deletion to report as damage.
bool Database::deleted_meanwhile(const TableDef& table, RowId row) const {
  return guarded(*pager_, [&] {
    if (row.page == 0 || row.page >= pager_->page_count()) return false;
    PageRef page = pager_->read(row.page);
    if ((*page)[0] != kPageData) return false;
    DataPage dp(*pager_, row.page, page);
    return dp.owner() == table.page && row.row < dp.row_count() && dp.slot(row.row).deleted_or_target();
  });
}

size_t Database::finish_pending() {
  PendingDelete& p = *pending_;
  unsynced_ = true;
  // Whatever happens to the writes, the cached decodings of these pages
  // are no longer to be trusted.
  for (uint32_t n : p.edits->pages()) index_pages_->forget(n);
  if (group_.empty()) group_start_ = std::chrono::steady_clock::now();
  p.edits->apply(*pager_, group_);  // on failure the deletion stays pending, and the lock held
  for (const auto& t : p.plan.rows) {
    auto* def = const_cast<TableDef*>(t.table);
    if (def->row_count > 0) --def->row_count;
  }
  // Our own change: the query engine must not take it for another program's.
  if (query_) query_->note_own_write();
  const size_t n = p.plan.rows.size();
  grouped_[{p.plan.rows.back().table->page, p.plan.rows.back().row}] = n;
  pending_.reset();
  if (group_.held() >= kMaxGroupHeld || group_.size() >= kMaxGroupPages) commit_group();
  flush_if_due();
  return n;
}

// A purge refreshes its job view after every deletion, so flushing here
// every time would cost a disk flush a row; the lock goes back at once, the
// flush when a second has passed since the last one (or at close). A
// deletion left unfinished by a failed write is finished first; while that
// fails the lock stays, so that nobody changes what its pages describe.
void Database::end_writes() {
  File& file = pager_->file();
  if (!file.write_held()) return;
  if (pending_) finish_pending();
  // Nobody else may write while the group's pages wait.
  commit_group();
  flush_if_due();
  if (query_) query_->writes_end();
  file.release_write();
}

void Database::refresh() {
  if (pager_->file().write_held()) return;
  pager_->refresh();
  relationships_.reset();
  if (index_pages_) index_pages_->distrust();
}

}  // namespace jet

namespace jet {

query::QueryEngine& Database::query_engine() {
  if (!query_) query_ = std::make_unique<query::QueryEngine>(*this);
  return *query_;
}

const query::QueryStats& Database::query_stats() {
  return query_engine().stats();
}

std::unique_ptr<Recordset> Database::open_recordset(std::string_view source, const Params& params) {
  return std::unique_ptr<Recordset>(new Recordset(*this, source, params));
}

}  // namespace jet
