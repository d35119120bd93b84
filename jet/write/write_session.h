// The write session of one open database: write access taken for the first
// deletion and held while deletions follow, their writes grouped
// (write_group.h), a deletion left unwritten by a failed write, the regular
// flush, and giving write access back. Its states and transitions are
// listed at the top of write_session.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "jet/write/index_page_cache.h"
#include "jet/write/long_value_refs.h"
#include "jet/write/row_delete.h"
#include "jet/write/row_deleter.h"
#include "jet/write/write_access_hook.h"
#include "jet/write/write_group.h"

namespace jet {

class TableStore;

class WriteSession final : public RowDeleter {
 public:
  explicit WriteSession(TableStore& store);
  // Ends the session as end_writes() and flush() do; a failure is dropped
  // (every write already reached the operating system).
  ~WriteSession();
  WriteSession(const WriteSession&) = delete;
  WriteSession& operator=(const WriteSession&) = delete;

  // See Database::delete_row.
  size_t delete_row(const TableDef& table, RowId row) override;

  // See Database::check_deletions.
  void check_deletions(const TableDef& table, const std::vector<RowId>& rows);

  // See Database::end_writes.
  void end_writes();

  // Called each time write access is taken for a deletion, before it
  // writes (write_access_hook.h); none by default.
  void set_write_access_hook(std::unique_ptr<WriteAccessHook> hook) { hook_ = std::move(hook); }

  // See Database::end_writes: a table found short by a lookup, with no
  // deletion to take write access for, is repaired now when write access
  // can be had.
  void repair_known_damage();

  // See Database::set_write_release.
  enum class Release { OnRefresh, ByCaller };
  void set_release(Release when) { release_ = when; }
  void deletions_done() override {
    if (release_ == Release::OnRefresh) end_writes();
  }

  // Writes the group of deletions and flushes every write not yet on stable
  // storage.
  void flush();
  size_t flush_count() const { return group_.flushes() + syncs_; }

  // See Database::set_group_memory.
  void set_group_memory(size_t bytes) { group_bytes_ = bytes; }

  // The file's cached pages were forgotten (another program may have
  // written): so must be what was decoded from them.
  void distrust_cached();

  // Where the session stands (see write_session.cpp).
  enum class State { Idle, Holding, Unwritten, GroupFailed };
  State state() const;

 private:
  TableStore& store_;
  std::unique_ptr<WriteAccessHook> hook_;
  std::optional<uint64_t> hook_refused_in_;  // the store's generation in which the hook last refused
  Release release_ = Release::OnRefresh;

  std::unique_ptr<IndexPageCache> index_pages_;
  LongValueRefs long_values_;  // uses of LVAL rows, counted while write access is held
  std::chrono::steady_clock::time_point last_sync_{};
  bool unsynced_ = false;
  size_t syncs_ = 0;

  // The page images of a deletion not yet (wholly) written.
  struct UnwrittenDelete {
    DeletePlan plan;
    std::unique_ptr<PageEdits> edits;
  };
  std::unique_ptr<UnwrittenDelete> unwritten_;
  // The deletions whose pages wait in `group_` (all their phases), by
  // (tdef page, row): how many rows each removed.
  WriteGroup group_;
  std::map<std::pair<uint32_t, RowId>, size_t> grouped_;
  bool group_failed_ = false;  // the group's last commit failed: its rows are deleted again by writing it
  std::chrono::steady_clock::time_point group_start_{};
  size_t group_bytes_;  // most memory the group's page images may take

  bool held() const;
  void begin_writes();
  // Gives write access back after a refusal when nothing holds it.
  void give_back_if_refused(bool was_held);
  // The checks, and the repair, that come before a deletion from `table`.
  void before_deleting(const TableDef& table, bool was_held);
  bool run_hook(const TableDef& table);
  void after_own_repair();
  void commit_group();
  void spill_group();
  void flush_if_due();
  size_t finish_unwritten();
  bool deleted_meanwhile(const TableDef& table, RowId row) const;
  void check_still_current(const TableDef& table) const;
  size_t delete_row_held(const TableDef& table, RowId row);
  enum class Call { DeleteRow, EndWrites, Flush };
  static bool allowed(Call call, State from, State to, bool threw);
  void check_transition(Call call, State from, bool threw) const;
};

}  // namespace jet
