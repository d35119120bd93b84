#include "jet/database.h"

#include "jet/check/crash_repair.h"
#include "jet/database_inspect.h"
#include "jet/query/delete_statement.h"
#include "jet/query/engine.h"
#include "jet/query/saved_query.h"
#include "jet/rows/row_decoder.h"
#include "jet/storage/guarded.h"
#include "jet/store/table_store.h"
#include "jet/write/delete_target.h"
#include "jet/write/write_session.h"

namespace jet {

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, OpenMode mode) {
  return open(open_file(path, mode));
}

std::unique_ptr<Database> Database::open(std::unique_ptr<File> file) {
  return std::unique_ptr<Database>(new Database(std::move(file)));
}

Database::Database(std::unique_ptr<File> file)
    : store_(std::make_unique<TableStore>(std::move(file))),
      session_(std::make_unique<WriteSession>(*store_)) {
  // What a deletion of ours cut off by a crash left is put right before
  // the next one writes.
  session_->set_write_access_hook(std::make_unique<check::CrashRepair>());
}

Database::~Database() = default;

Version Database::version() const {
  return store_->pager().format().version;
}

const std::string& Database::file_name() const {
  return store_->file_name();
}

const Catalog& Database::catalog() const {
  return store_->catalog();
}

std::string Database::format_name() const {
  return version() == Version::Jet3 ? "V1997" : "JET4";
}

const TableDef& Database::table(std::string_view name) const {
  return store_->table(name);
}

void Database::read_rows(const TableDef& table, const std::function<void(const std::vector<Value>&)>& fn,
                         const std::vector<bool>* columns) const {
  const Pager& pager = store_->pager();
  RowDecoder dec(pager, table);
  std::vector<Value> row;
  store_->scan(table, [&](const RowLocation& loc) {
    guarded(pager, [&] { dec.decode(loc.bytes, loc.data_page, row, columns); });
    fn(row);
  });
}

std::vector<std::vector<Value>> Database::read_all(const TableDef& table) const {
  return store_->read_all(table);
}

std::vector<Database::SavedQueryText> Database::saved_queries() const {
  std::vector<SavedQueryText> texts;
  for (auto& q : query::rebuild_queries(store_->stored_queries()))
    texts.push_back({std::move(q.name), std::move(q.sql)});
  return texts;
}

query::QueryEngine& Database::query_engine() {
  if (!query_) {
    query_ = std::make_unique<query::QueryEngine>(*store_);
  }
  return *query_;
}

const query::QueryStats& Database::query_stats() {
  return query_engine().stats();
}

std::unique_ptr<Recordset> Database::open_recordset(std::string_view source, const Params& params) {
  return std::make_unique<Recordset>(query_engine(), *session_, source, params);
}

size_t Database::delete_row(const TableDef& table, RowId row) {
  return session_->delete_row(table, row);
}

void Database::check_deletions(const TableDef& table, const std::vector<RowId>& rows) {
  session_->check_deletions(table, rows);
}

void Database::end_writes() {
  session_->end_writes();
  session_->repair_known_damage();
}

void Database::set_write_release(WriteRelease when) {
  session_->set_release(when == WriteRelease::OnRefresh ? WriteSession::Release::OnRefresh
                                                        : WriteSession::Release::ByCaller);
}

void Database::deletions_done() {
  session_->deletions_done();
}

void Database::flush() {
  session_->flush();
}

void Database::set_group_memory(size_t bytes) {
  session_->set_group_memory(bytes);
}

size_t Database::flush_count() const {
  return session_->flush_count();
}

void Database::refresh() {
  if (store_->pager().file().write_held()) return;
  store_->refresh();
  session_->distrust_cached();
}

size_t execute_delete(Database& db, std::string_view sql, const Params& params) {
  std::optional<std::string> select = delete_selection(sql);
  if (!select) throw Error(ErrorCode::InvalidArgument, db.file_name(), "not a DELETE statement");
  auto rs = db.open_recordset(*select, params);
  if (!rs->updatable())
    throw Error(ErrorCode::NotSupported, db.file_name(),
                "DELETE needs a selection of rows of one table; this one joins tables or combines rows");
  // A system table is refused even when the selection is empty.
  check_deletable(pager_of(db), db.catalog(), *rs->base_table());
  size_t deleted = 0;
  try {
    // All or nothing: every row is checked against the relationships
    // before the first is deleted.
    std::vector<RowId> rows;
    rows.reserve(rs->size());
    for (; !rs->eof(); rs->move_next()) rows.push_back(*rs->row_id());
    if (!rows.empty()) {
      db.check_deletions(*rs->base_table(), rows);
      rs->move_first();
    }
    while (!rs->eof()) {
      try {
        rs->delete_current();
        ++deleted;
      } catch (const Error& e) {
        // Deleted by another program since the selection was made: the row
        // is gone, as the statement wants.
        if (e.code() != ErrorCode::RowDeleted) throw;
      }
      rs->move_next();
    }
  } catch (...) {
    db.end_writes();
    throw;
  }
  db.end_writes();
  return deleted;
}

}  // namespace jet
