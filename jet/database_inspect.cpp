#include "jet/database_inspect.h"

#include "jet/store/table_store.h"

namespace jet {

const Pager& pager_of(const Database& db) {
  return db.store_->pager();
}

void scan_rows(const Database& db, const TableDef& table, const std::function<void(const RowLocation&)>& fn) {
  db.store_->scan(table, fn);
}

}  // namespace jet
