// The query engine of one open database: prepares statements (keeping the
// recent ones), evaluates record sources and keeps the lookup hashes of
// tables across calls. The schema it plans with is its table store's; what
// it works out from it (plans, hashes, the SQL of saved queries, lookup
// keys) belongs to the store's generation it was worked out in and is
// dropped when the store reads the schema again.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jet/query/executor.h"
#include "jet/query/index_lookup.h"
#include "jet/query/params.h"
#include "jet/query/plan.h"
#include "jet/query/row_hash.h"
#include "jet/query/saved_query.h"
#include "jet/query/stats.h"

namespace jet {
class TableStore;
}

namespace jet::query {

class QueryEngine final : public Resolver, public ExecEnv {
 public:
  explicit QueryEngine(TableStore& store);
  ~QueryEngine() override;

  // Evaluates a record source (see Database::open_recordset).
  std::shared_ptr<const Evaluated> evaluate(std::string_view source, const Params& params);

  // Resolver
  std::shared_ptr<const TableDef> find_table(std::string_view name) override;
  const SavedQuery* find_query(std::string_view name) override;
  std::vector<Field> crosstab_fields(const std::shared_ptr<const Plan>& crosstab) override;
  // ExecEnv
  const Pager& pager() const override;
  std::optional<std::vector<RowId>> candidates(const TableDef& table,
                                               const std::vector<std::pair<size_t, Value>>& equal) override;

  void note_scan() override { ++stats_.table_scans; }
  const FilterMemo* filter_memo(const TableDef& table, std::span<const size_t> columns) override;
  void note_memo_answer() override { ++stats_.memo_answers; }

  const QueryStats& stats() const { return stats_; }

 private:
  struct TableEntry {
    std::shared_ptr<const TableDef> def;
    std::vector<std::shared_ptr<const RowHash>> hashes;  // most recent first
    // For each real index, where each of its columns is among the table's.
    std::vector<std::vector<size_t>> index_columns;
  };

  // Sees changes another program made to the file, and drops what was
  // worked out from an older schema.
  void keep_up();
  std::shared_ptr<const Plan> prepare(std::string_view sql, const Params& params);
  bool indexes_trusted(const TableDef& table);
  // `cut_short`: the index matched fewer of its columns than the
  // equalities cover, at a text whose sort order's keys are not known.
  std::optional<std::vector<RowId>> index_lookup(const TableDef& table,
                                                 const std::vector<std::pair<size_t, Value>>& equal,
                                                 bool& cut_short);

  TableStore* store_;
  uint64_t generation_ = 0;  // the store's generation all of the below belongs to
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
  // The memos of the columns reselections test (query/filter_memo.h), kept
  // only while write access is held, within one hold and one generation
  // (TableStore::write_hold): then nobody else can change a row, and the
  // rows our own deletions take away are forgotten as the store lists them.
  struct MemoEntry {
    uint32_t table = 0;  // tdef page
    std::vector<size_t> columns;
    uint32_t lookups = 0;  // asked for in this hold; built from the kMemoAfter-th on
    std::optional<FilterMemo> memo;
    bool refused = false;       // not worth keeping: not asked for again in this hold
    size_t deletions_seen = 0;  // of the store's list for this hold
  };
  std::vector<MemoEntry> memos_;
  uint64_t memo_generation_ = 0;
  uint64_t memo_hold_ = 0;
  QueryStats stats_;
  const Params* planning_params_ = nullptr;  // while a statement is planned: its parameters' values
};

}  // namespace jet::query
