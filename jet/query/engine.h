// The query engine of one open database: prepares statements (keeping the
// recent ones), evaluates record sources, keeps the lookup hashes of tables
// across calls, and notices when another program changed the file.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jet/query/change_watch.h"
#include "jet/query/executor.h"
#include "jet/query/index_lookup.h"
#include "jet/query/params.h"
#include "jet/query/plan.h"
#include "jet/query/row_hash.h"
#include "jet/query/saved_query.h"
#include "jet/query/stats.h"
#include "jet/schema/catalog.h"
#include "jet/write/write_session.h"

namespace jet {
class TableStore;
}

namespace jet::query {

class QueryEngine final : public Resolver, public ExecEnv, public WriteWatcher {
 public:
  explicit QueryEngine(TableStore& store);
  ~QueryEngine() override;

  // Evaluates a record source (see Database::open_recordset).
  std::shared_ptr<const Evaluated> evaluate(std::string_view source, const Params& params);

  // Our own deletion changed the file: it is not an outside change. (What
  // was worked out from the pages it wrote went with their old images.)
  // Made while write access is held, which shares only reading, so the
  // file's new state is taken once, when write access goes back.
  void note_own_write() override;

  // Write access was just taken. Until writes_end() nobody else can change
  // the file, so it is looked at once now and not at every query meanwhile;
  // a change made before we took it is acted on at the next query.
  void writes_begin() override;
  // Write access is about to go back (still held): the file's state with
  // our own writes in it becomes the one to compare with.
  void writes_end() override;

  // Resolver
  std::shared_ptr<const TableDef> find_table(std::string_view name) override;
  const SavedQuery* find_query(std::string_view name) override;
  // ExecEnv
  const Pager& pager() const override;
  std::optional<std::vector<RowId>> candidates(const TableDef& table,
                                               const std::vector<std::pair<size_t, Value>>& equal) override;

  void note_scan() override { ++stats_.table_scans; }

  const QueryStats& stats() const { return stats_; }

 private:
  struct TableEntry {
    std::shared_ptr<const TableDef> def;
    std::vector<std::shared_ptr<const RowHash>> hashes;  // most recent first
    // For each real index, where each of its columns is among the table's.
    std::vector<std::vector<size_t>> index_columns;
  };

  void check_for_changes();
  void reload();
  std::shared_ptr<const Plan> prepare(std::string_view sql);
  std::optional<std::vector<RowId>> index_lookup(const TableDef& table,
                                                 const std::vector<std::pair<size_t, Value>>& equal);

  TableStore* store_;
  ChangeWatch watch_;
  bool stale_ = false;       // a change by another program was seen and not yet acted on
  bool own_writes_ = false;  // we wrote since the state was last taken
  Catalog catalog_;
  std::optional<std::vector<SavedQuery>> queries_;
  std::map<uint32_t, TableEntry> tables_;  // by tdef page
  // Looked up by the statement's text as given, without a copy of it.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::shared_ptr<const Plan>, TextHash, std::equal_to<>> plans_;
  // The record source asked for last and its plan: a data view asks for the
  // same one again and again with new parameters.
  std::string last_source_;
  std::shared_ptr<const Plan> last_plan_;
  // The index key bytes of texts looked up lately, by table, column, order
  // and text: a follow-up asks for the same few job codes again and again,
  // and a text's key takes the collation tables to work out.
  struct TextKey {
    uint32_t table = 0;  // tdef page; 0: empty
    uint16_t column = 0;
    bool ascending = true;
    std::string text;
    std::vector<uint8_t> bytes;
  };
  std::array<TextKey, 32> text_keys_;
  std::vector<uint8_t> key_;               // the key being looked up, kept between lookups
  std::vector<size_t> hash_columns_;       // the same for a hash: its columns
  std::vector<const Value*> hash_values_;  // and the values looked up
  QueryStats stats_;
};

}  // namespace jet::query
