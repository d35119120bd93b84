#include "jet/query/engine.h"

#include <algorithm>
#include <cmath>

#include "jet/index/index_census.h"
#include "jet/index/key_encoding.h"
#include "jet/query/limits.h"
#include "jet/query/parser.h"
#include "jet/query/value_ops.h"
#include "jet/storage/guarded.h"
#include "jet/store/table_store.h"

namespace jet::query {
namespace {

constexpr size_t kMaxPlans = 256;
constexpr size_t kHashesPerTable = 4;
// Below this many rows a scan costs no more than keeping a hash.
constexpr uint32_t kHashMinRows = 64;

// The value as the exact integer a Byte/Integer/Long column could hold, or
// nullopt when no such column value equals it.
std::optional<Value> as_integer_key(const Value& v, const Column& col) {
  int64_t n = 0;
  switch (v.type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
      n = v.i;
      break;
    case ColumnType::Currency:
      if (v.i % 10000 != 0) return std::nullopt;
      n = v.i / 10000;
      break;
    case ColumnType::Single:
    case ColumnType::Double:
      if (!(std::trunc(v.d) == v.d) || std::fabs(v.d) > 4e9) return std::nullopt;
      n = static_cast<int64_t>(v.d);
      break;
    default:
      return std::nullopt;
  }
  const int64_t lo = col.type == ColumnType::Byte ? 0 : col.type == ColumnType::Integer ? -32768 : INT32_MIN;
  const int64_t hi = col.type == ColumnType::Byte ? 255 : col.type == ColumnType::Integer ? 32767 : INT32_MAX;
  if (n < lo || n > hi) return std::nullopt;
  return Value{col.type, false, n, 0, {}};
}

bool integer_column(const Column& c) {
  return c.type == ColumnType::Byte || c.type == ColumnType::Integer || c.type == ColumnType::Long;
}

bool plain_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

// Texts whose index keys are known to come out exactly as Access writes
// them: letters, digits and blanks (each one entry of the sort table, no
// extra sections).
bool plain_text(std::string_view s) {
  return std::all_of(s.begin(), s.end(), plain_char);
}

// Of any other text, the keys of the texts that equal it begin like the key
// of its plain start: the letters, digits and blanks before the first other
// character (trailing blanks left out, as keys leave out a text's own, and
// no more characters than a key holds).
std::string_view plain_start(std::string_view s) {
  constexpr size_t kIndexedChars = 255;
  size_t n = 0;
  while (n < s.size() && n < kIndexedChars && plain_char(s[n])) ++n;
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// A column's part of a lookup key: all of it, only its start (no later
// column can follow), no row can match, or nothing usable.
enum class KeyPart { Key, Start, NoMatch, Unusable };

KeyPart usable_part(const Column& col, const Value& v) {
  if (integer_column(col)) return KeyPart::Key;
  if (col.type != ColumnType::Text || !is_text_type(v.type)) return KeyPart::Unusable;
  if (plain_text(v.s)) return KeyPart::Key;
  return plain_start(v.s).empty() ? KeyPart::Unusable : KeyPart::Start;
}

// Appends the key bytes of column = v to `out` when we can produce exactly
// what the index holds for the rows that equal v, or the bytes all those
// keys begin with (Start).
KeyPart key_part(const Header& header, const Column& col, bool ascending, const Value& v,
                 std::vector<uint8_t>& out) {
  const KeyPart kind = usable_part(col, v);
  if (kind == KeyPart::Unusable) return kind;
  // An order whose text keys are not known refuses every text: asked once
  // here, not learnt from an exception on each lookup.
  if (col.type == ColumnType::Text && !text_keys_known(header, col)) return KeyPart::Unusable;
  std::optional<Value> key;
  if (integer_column(col)) {
    key = as_integer_key(v, col);
    if (!key) return KeyPart::NoMatch;
  } else {
    key = Value{ColumnType::Text, false, 0, 0, v.s};
  }
  const size_t before = out.size();
  try {
    if (kind == KeyPart::Start)
      append_column_key_start(out, header, col, ascending, plain_start(v.s));
    else
      append_column_key(out, header, col, ascending, *key);
  } catch (const Error& e) {
    if (e.code() != ErrorCode::NotSupported && e.code() != ErrorCode::InvalidArgument) throw;
    out.resize(before);
    return KeyPart::Unusable;
  }
  return kind;
}

// For each real index of `t`, the positions of its columns among t's.
std::vector<std::vector<size_t>> columns_of_indexes(const TableDef& t) {
  std::vector<std::vector<size_t>> out;
  out.reserve(t.real_indexes.size());
  for (const auto& idx : t.real_indexes) {
    std::vector<size_t>& cols = out.emplace_back();
    for (const auto& ic : idx.columns) {
      const auto pos = t.column_by_number(ic.column_number);
      if (!pos) break;  // read_table_def refuses such a table; stop short all the same
      cols.push_back(*pos);
    }
  }
  return out;
}

}  // namespace

QueryEngine::QueryEngine(TableStore& store) : store_(&store), generation_(store.generation()) {}

QueryEngine::~QueryEngine() = default;

const Pager& QueryEngine::pager() const {
  return store_->pager();
}

void QueryEngine::keep_up() {
  store_->check_for_changes();
  if (store_->generation() == generation_) return;
  generation_ = store_->generation();
  queries_.reset();
  tables_.clear();
  plans_.clear();
  last_plan_.reset();
  text_keys_ = {};
}

std::shared_ptr<const TableDef> QueryEngine::find_table(std::string_view name) {
  std::shared_ptr<const TableDef> def = store_->find_table(name);
  if (!def) return nullptr;
  TableEntry& entry = tables_[def->page];
  if (entry.def != def) entry = TableEntry{def, {}, columns_of_indexes(*def)};
  return def;
}

const SavedQuery* QueryEngine::find_query(std::string_view name) {
  if (!queries_) queries_ = rebuild_queries(store_->stored_queries());
  for (const auto& q : *queries_)
    if (names_equal(q.name, name)) return &q;
  return nullptr;
}

std::vector<Field> QueryEngine::crosstab_fields(const std::shared_ptr<const Plan>& crosstab) {
  const Params none;
  return execute(*this, crosstab, planning_params_ ? *planning_params_ : none, true).plan->fields;
}

std::shared_ptr<const Plan> QueryEngine::prepare(std::string_view sql, const Params& params) {
  auto it = plans_.find(sql);
  if (it != plans_.end()) return it->second;
  limits::check_statement(sql);
  planning_params_ = &params;
  std::shared_ptr<const Plan> plan;
  try {
    plan = plan_select(parse_select(sql), *this);
  } catch (...) {
    planning_params_ = nullptr;
    throw;
  }
  planning_params_ = nullptr;
  // A plan shaped by the data it read is made anew each time.
  if (plan->shaped_by_data) return plan;
  if (plans_.size() >= kMaxPlans) plans_.clear();
  plans_.emplace(std::string(sql), plan);
  return plan;
}

std::shared_ptr<const Evaluated> QueryEngine::evaluate(std::string_view source, const Params& params) {
  try {
    keep_up();
    if (last_plan_ && source == last_source_)
      return std::make_shared<const Evaluated>(execute(*this, last_plan_, params));
    std::string named;  // the statement that selects a named table or query
    std::string_view sql = source;
    if (!looks_like_statement(source)) {
      // A table or saved query name, bracketed or not.
      std::string_view name = source;
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
      if (name.empty() || name.find(']') != std::string_view::npos ||
          name.find('[') != std::string_view::npos)
        throw Error(ErrorCode::InvalidArgument, "",
                    "'" + std::string(source) + "' is not a table or query name");
      if (!find_table(name) && !find_query(name))
        throw Error(ErrorCode::NotFound, "", "there is no table or query named '" + std::string(name) + "'",
                    -1, {.table = std::string(name)});
      named = "SELECT * FROM [" + std::string(name) + "]";
      sql = named;
    }
    std::shared_ptr<const Plan> plan = prepare(sql, params);
    if (plan->shaped_by_data) {
      last_plan_.reset();
      return std::make_shared<const Evaluated>(execute(*this, std::move(plan), params));
    }
    last_source_ = source;
    last_plan_ = plan;
    return std::make_shared<const Evaluated>(execute(*this, std::move(plan), params));
  } catch (const Error& e) {
    if (!e.file().empty()) throw;
    throw Error(e.code(), store_->file_name(), e.detail(), e.page(), e.facts());
  }
}

// An index that may lack live rows (a deletion of ours cut off by a crash
// removed their entries first) must not answer a lookup: until the repair
// has run, the table is read by scan. Counted once a generation.
bool QueryEngine::indexes_trusted(const TableDef& t) {
  if (t.real_indexes.empty()) return true;
  if (std::optional<bool> known = store_->census(t.page)) return *known;
  const IndexCensus census = take_index_census(store_->pager(), t);
  store_->note_census(t.page, census.indexes_agree, census.count_off, census.count_high);
  return census.indexes_agree;
}

std::optional<std::vector<RowId>> QueryEngine::index_lookup(
    const TableDef& t, const std::vector<std::pair<size_t, Value>>& equal, bool& cut_short) {
  cut_short = false;
  if (!indexes_trusted(t)) return std::nullopt;
  // Where the columns of each index are among the table's: kept with the
  // tables this engine read, worked out here for any other.
  std::vector<std::vector<size_t>> own;
  const std::vector<std::vector<size_t>>* index_columns = nullptr;
  if (auto it = tables_.find(t.page); it != tables_.end() && it->second.def.get() == &t) {
    index_columns = &it->second.index_columns;
  } else {
    own = columns_of_indexes(t);
    index_columns = &own;
  }
  auto value_of = [&](size_t pos) -> const Value* {
    for (const auto& [col, v] : equal)
      if (col == pos) return &v;
    return nullptr;
  };
  // The index whose leading columns the equalities cover furthest (a unique
  // one among equals), then the key bytes of those columns.
  const RealIndex* best = nullptr;
  const std::vector<size_t>* best_columns = nullptr;
  size_t best_parts = 0;
  for (size_t x = 0; x < t.real_indexes.size(); ++x) {
    const RealIndex& idx = t.real_indexes[x];
    const std::vector<size_t>& cols = (*index_columns)[x];
    size_t parts = 0;
    for (size_t pos : cols) {
      const Value* v = value_of(pos);
      const KeyPart kind = v ? usable_part(t.columns[pos], *v) : KeyPart::Unusable;
      if (kind == KeyPart::Unusable) break;
      ++parts;
      if (kind == KeyPart::Start) break;
    }
    if (parts > best_parts || (parts == best_parts && parts > 0 && idx.unique() && !best->unique())) {
      best = &idx;
      best_columns = &cols;
      best_parts = parts;
    }
  }
  if (!best) return std::nullopt;
  std::vector<uint8_t>& prefix = key_;
  prefix.clear();
  size_t parts = 0;
  for (size_t k = 0; k < best_parts; ++k) {
    const size_t pos = (*best_columns)[k];
    const Column& col = t.columns[pos];
    const Value& v = *value_of(pos);
    const bool ascending = best->columns[k].ascending;
    // A whole text's key, as remembered or worked out and remembered.
    TextKey* memo = nullptr;
    if (col.type == ColumnType::Text && usable_part(col, v) == KeyPart::Key) {
      memo = &text_keys_[(std::hash<std::string_view>{}(v.s) ^ col.number) % text_keys_.size()];
      if (memo->table == t.page && memo->column == col.number && memo->ascending == ascending &&
          memo->text == v.s) {
        prefix.insert(prefix.end(), memo->bytes.begin(), memo->bytes.end());
        ++parts;
        continue;
      }
    }
    const size_t before = prefix.size();
    const KeyPart part = key_part(store_->pager().header(), col, ascending, v, prefix);
    if (memo && part == KeyPart::Key) {
      memo->table = t.page;
      memo->column = col.number;
      memo->ascending = ascending;
      memo->text = v.s;
      memo->bytes.assign(prefix.begin() + static_cast<std::ptrdiff_t>(before), prefix.end());
    }
    if (part == KeyPart::NoMatch) return std::vector<RowId>{};  // no row of that column can equal it
    if (part == KeyPart::Unusable) {
      // A sort order whose text keys are not known: every lookup on the
      // column stops here. (A text whose own key is not sure stops one.)
      cut_short = col.type == ColumnType::Text && !text_keys_known(store_->pager().header(), col);
      break;
    }
    ++parts;
    if (part == KeyPart::Start) break;
  }
  if (parts == 0) return std::nullopt;
  std::vector<RowId> rows = rows_with_key_prefix(store_->pager(), t, *best, prefix);
  std::sort(rows.begin(), rows.end());  // storage order, as a scan gives them
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  ++stats_.index_lookups;
  return rows;
}

// A memo costs a scan of the table: it is built only for a selection asked
// for again and again within one hold of write access (a purge's job view
// reselects once a walked row), never for the first few lookups.
constexpr uint32_t kMemoAfter = 16;
constexpr size_t kMemosKept = 2;

const FilterMemo* QueryEngine::filter_memo(const TableDef& t, std::span<const size_t> columns) {
  if (!store_->writes_held() || store_->generation() != generation_) {
    memos_.clear();
    return nullptr;
  }
  if (memo_generation_ != generation_ || memo_hold_ != store_->write_hold()) {
    memos_.clear();
    memo_generation_ = generation_;
    memo_hold_ = store_->write_hold();
  }
  // Only a definition of this generation that this engine read.
  auto te = tables_.find(t.page);
  if (te == tables_.end() || te->second.def.get() != &t || t.row_count < kHashMinRows) return nullptr;
  auto it = std::find_if(memos_.begin(), memos_.end(), [&](const MemoEntry& m) {
    return m.table == t.page &&
           std::equal(m.columns.begin(), m.columns.end(), columns.begin(), columns.end());
  });
  if (it == memos_.end()) {
    if (memos_.size() >= kMemosKept) memos_.erase(memos_.begin());
    memos_.push_back(MemoEntry{t.page, std::vector<size_t>(columns.begin(), columns.end()), 0, std::nullopt,
                               false, store_->own_deletions().size()});
    it = memos_.end() - 1;
  }
  MemoEntry& m = *it;
  const auto& gone = store_->own_deletions();
  if (m.memo)
    for (size_t i = m.deletions_seen; i < gone.size(); ++i)
      if (gone[i].table_page == t.page) m.memo->forget(gone[i].row);
  m.deletions_seen = gone.size();
  if (m.memo) return &*m.memo;
  if (m.refused || ++m.lookups < kMemoAfter) return nullptr;
  m.memo = FilterMemo::build(store_->pager(), t, m.columns);
  ++stats_.table_scans;
  if (!m.memo) {
    m.refused = true;
    return nullptr;
  }
  ++stats_.memos_built;
  return &*m.memo;
}

std::optional<std::vector<RowId>> QueryEngine::candidates(
    const TableDef& t, const std::vector<std::pair<size_t, Value>>& equal) {
  // An index on a text whose sort order's keys are not known narrows by
  // the columns before it alone, and its candidates are read from the rows
  // one by one, on every lookup: a hash of every column compared, one scan
  // of the table kept for the generation, answers such lookups instead.
  bool cut_short = false;
  std::optional<std::vector<RowId>> rows = index_lookup(t, equal, cut_short);
  if (rows && !cut_short) return rows;
  if (t.row_count < kHashMinRows) return rows;
  std::vector<size_t>& cols = hash_columns_;
  cols.clear();
  for (const auto& [c, v] : equal) cols.push_back(c);
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  auto it = tables_.find(t.page);
  if (it == tables_.end()) return rows;  // not a table of ours: the index's candidates, or a scan
  auto& hashes = it->second.hashes;
  auto h = std::find_if(hashes.begin(), hashes.end(), [&](auto& x) { return x->columns() == cols; });
  std::shared_ptr<const RowHash> hash;
  if (h != hashes.end()) {
    hash = *h;
    hashes.erase(h);
  } else {
    hash = std::make_shared<const RowHash>(RowHash::build(store_->pager(), t, cols));
    ++stats_.hashes_built;
    ++stats_.table_scans;
    if (hashes.size() >= kHashesPerTable) hashes.pop_back();
  }
  hashes.insert(hashes.begin(), hash);
  // The key in column order; for a column given twice any value will do:
  // the filters check them all.
  std::vector<const Value*>& key = hash_values_;
  key.clear();
  for (size_t c : cols)
    for (const auto& [col, v] : equal)
      if (col == c) {
        key.push_back(&v);
        break;
      }
  ++stats_.hash_lookups;
  return hash->find(key);
}

}  // namespace jet::query
