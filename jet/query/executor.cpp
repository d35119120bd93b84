#include "jet/query/executor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "jet/data/data_page.h"
#include "jet/query/dates.h"
#include "jet/query/functions.h"
#include "jet/query/limits.h"
#include "jet/query/value_ops.h"
#include "jet/rows/row_decoder.h"
#include "jet/storage/bytes.h"
#include "jet/storage/guarded.h"

namespace jet::query {
namespace {

// The build side of a hash join: for each key, where the stored rows that
// carry it lie (a number the caller gives with each row: its place in the
// caller's store), in the order they were stored. A probe mostly touches
// one slot: the slot holds the key's hash, its first row's place and, for a
// short key (a number's), the key's bytes; longer keys lie in one buffer.
// Further rows of the same key are chained; a key with one row (most keys
// of a join on a primary key) needs no look at the chain.
class JoinTable {
 public:
  void add(std::string_view key, uint64_t place) {
    if ((keys_ + 1) * 2 > slots_.size()) grow();
    const uint64_t h = std::hash<std::string_view>{}(key);
    Slot& s = slots_[find(key, h)];
    if (s.size == kEmpty) {
      s.hash = h;
      s.first = place;
      s.size = static_cast<uint32_t>(key.size());
      if (key.size() <= kInline) {
        std::memcpy(s.bytes, key.data(), key.size());
      } else {
        const uint64_t at = bytes_.size();
        std::memcpy(s.bytes, &at, sizeof at);
        bytes_.append(key);
      }
      ++keys_;
      return;
    }
    // A further row: chained after the key's last one.
    const auto link = static_cast<uint32_t>(more_.size());
    more_.push_back({place, kNone});
    if (s.last == kNone)
      s.next = link;
    else
      more_[s.last].next = link;
    s.last = link;
  }

  // Calls fn(place) for each row stored under `key`, in the order stored.
  template <class F>
  void for_each(std::string_view key, F&& fn) const {
    if (slots_.empty()) return;
    const Slot& s = slots_[find(key, std::hash<std::string_view>{}(key))];
    if (s.size == kEmpty) return;
    fn(s.first);
    if (s.last == kNone) return;
    for (uint32_t r = s.next; r != kNone; r = more_[r].next) fn(more_[r].place);
  }

  // Rows after a key's first are numbered in 32 bits: more than that cannot
  // be held in memory anyway, and the caller stops before.
  static constexpr size_t kMaxRows = 0xFFFFFFFE;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  static constexpr size_t kInline = 12;
  // 40 bytes: the fewer cache lines the slots take, the more of them stay
  // in the cache while the other side probes.
  struct Slot {
    uint64_t hash = 0;
    uint64_t first = 0;                   // the first row's place
    uint32_t next = kNone, last = kNone;  // further rows, in more_
    uint32_t size = kEmpty;               // the key's length
    char bytes[kInline] = {};             // a short key's bytes, else where in bytes_ it lies
  };
  struct More {
    uint64_t place;
    uint32_t next;
  };

  std::string_view key_of(const Slot& s) const {
    if (s.size <= kInline) return std::string_view(s.bytes, s.size);
    uint64_t at;
    std::memcpy(&at, s.bytes, sizeof at);
    return std::string_view(bytes_).substr(at, s.size);
  }

  // The slot holding `key`, or the empty slot where it would go.
  size_t find(std::string_view key, uint64_t h) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.size == kEmpty) return i;
      if (s.hash == h && key_of(s) == key) return i;
    }
  }

  // Twice the slots (at least 64), at most half of them used.
  void grow() {
    std::vector<Slot> old(std::max<size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.size == kEmpty) continue;
      size_t i = s.hash & mask;
      while (slots_[i].size != kEmpty) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;  // open addressing; a power of two long
  size_t keys_ = 0;
  std::string bytes_;       // long keys
  std::vector<More> more_;  // rows after each key's first
};

[[noreturn]] void bad_param(const std::string& what) {
  throw Error(ErrorCode::InvalidArgument, "", what);
}

// A parameter value brought to the type PARAMETERS declared.
Value convert_declared(const Value& v, ColumnType t, const std::string& name) {
  if (v.null || t == ColumnType::Unknown0D || v.type == t) return v;
  auto wrong = [&]() -> Value {
    bad_param("the value given for the parameter '" + name + "' does not read as " + type_name(t));
  };
  switch (t) {
    case ColumnType::Text:
    case ColumnType::Memo:
      return Value{t, false, 0, 0, text_of(v)};
    case ColumnType::Boolean:
      if (is_text_type(v.type)) {
        if (names_equal(v.s, "true")) return make_bool(true);
        if (names_equal(v.s, "false")) return make_bool(false);
      }
      if (!is_numeric_type(v.type)) return wrong();
      return make_bool(as_double(v) != 0);
    case ColumnType::DateTime: {
      if (is_text_type(v.type)) {
        auto d = parse_date_text(v.s);
        if (!d) return wrong();
        return Value{t, false, 0, *d, {}};
      }
      if (!is_numeric_type(v.type) || !date_in_range(as_double(v))) return wrong();
      return Value{t, false, 0, as_double(v), {}};
    }
    default: {
      Value n = v;
      if (is_text_type(v.type) && !text_to_number(v.s, n)) return wrong();
      if (!is_numeric_type(n.type)) return wrong();
      const double d = as_double(n);
      switch (t) {
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long: {
          const double lo = t == ColumnType::Byte ? 0 : t == ColumnType::Integer ? -32768 : -2147483648.0;
          const double hi = t == ColumnType::Byte ? 255 : t == ColumnType::Integer ? 32767 : 2147483647.0;
          const double r = std::nearbyint(d);
          if (!(r >= lo && r <= hi)) return wrong();
          return Value{t, false, static_cast<int64_t>(r), 0, {}};
        }
        case ColumnType::Currency:
          if (!(std::fabs(d) <= 9.2e14)) return wrong();
          return Value{t, false, static_cast<int64_t>(std::llround(d * 10000)), 0, {}};
        default:
          return Value{ColumnType::Double, false, 0, d, {}};
      }
    }
  }
}

// The value of an equality's right side as the column's kind, or nullopt
// when no row can match it (NULL).
std::optional<Value> lookup_value(const Bound& e, const EvalContext& ctx, ColumnType column) {
  Value v = eval(e, ctx);
  if (v.null) return std::nullopt;
  if (e.kind == Bound::Kind::Param) v = coerce_param(v, column);
  if (is_text_type(v.type) != is_text_type(column) && (is_numeric_type(v.type) || is_text_type(v.type)))
    throw Error(ErrorCode::InvalidArgument, "",
                std::string("type mismatch: ") + (is_text_type(v.type) ? "a text" : "a number") +
                    " compared with " + (is_text_type(column) ? "a text column" : "a number column"));
  return v;
}

// The memory a value takes while it is kept, about.
size_t value_bytes(const Value& v) {
  return sizeof(Value) + v.s.size();
}
size_t row_bytes(const std::vector<Value>& row) {
  size_t n = sizeof(row);
  for (const auto& v : row) n += value_bytes(v);
  return n;
}
// A row as a RowStore keeps it: a tag and the payload a value.
size_t stored_bytes(const std::vector<Value>& row) {
  size_t n = sizeof(size_t);
  for (const auto& v : row) n += 9 + v.s.size();
  return n;
}

std::string row_key(const std::vector<Value>& values) {
  std::string k;
  for (const auto& v : values) {
    const std::string e = v.null ? std::string("N") : equality_key(v);
    k += std::to_string(e.size());
    k.push_back(':');
    k += e;
  }
  return k;
}

}  // namespace

SortOrder database_order(const Pager& pager) {
  return comparison_order(pager.header().sort_order);
}

namespace {

// Orders rows for ORDER BY: NULL first, as Jet sorts it ascending.
int sort_compare(const Value& a, const Value& b, SortOrder order) {
  if (a.null || b.null) return a.null == b.null ? 0 : a.null ? -1 : 1;
  const auto o = compare_values(a, b, order);
  return o < 0 ? -1 : o > 0 ? 1 : 0;
}

// Calls use(bytes, page) with the bytes of live row `id` of `table`, and
// says whether there was one: false when the slot holds no live row of the
// table any more (deleted by us or by someone else).
template <class Use>
bool with_live_row(const Pager& pager, const TableDef& table, RowId id, Use&& use) {
  return guarded(pager, [&] {
    if (id.page == 0 || id.page >= pager.page_count()) return false;
    PageRef page = pager.read(id.page);
    if ((*page)[0] != kPageData) return false;
    DataPage dp(pager, id.page, page);
    if (dp.owner() != table.page || id.row >= dp.row_count()) return false;
    const Slot s = dp.slot(id.row);
    if (s.deleted_or_target()) return false;
    if (s.overflow()) {  // the bytes live elsewhere: follow the pointer
      const RowLocation loc = locate_row(pager, table, id);
      use(loc.bytes, loc.data_page);
    } else {
      use(dp.row(s), id.page);
    }
    return true;
  });
}

// One aggregate's running state over a group's rows.
struct Accumulator {
  int64_t count = 0;  // non-NULL values (rows, for Count(*))
  int64_t whole = 0;  // Sum of whole numbers, while it fits
  bool whole_ok = true;
  int64_t money = 0;        // Sum of Currency, in units of 1/10000
  double sum = 0;           // Sum as a double
  double mean = 0, m2 = 0;  // for Var and StDev (Welford)
  Value pick;               // Min, Max, First, Last
  bool picked = false;

  void add(const Plan::Agg& a, const Value& v, SortOrder order) {
    if (a.star) {
      ++count;
      return;
    }
    if (a.kind == Aggregate::First) {
      if (!picked) pick = v, picked = true;
      return;
    }
    if (a.kind == Aggregate::Last) {
      pick = v, picked = true;
      return;
    }
    if (v.null) return;
    ++count;
    switch (a.kind) {
      case Aggregate::Count:
        return;
      case Aggregate::Min:
      case Aggregate::Max:
        if (!picked || (a.kind == Aggregate::Min ? compare_values(v, pick, order) < 0
                                                 : compare_values(v, pick, order) > 0))
          pick = v, picked = true;
        return;
      default:
        break;
    }
    if (!is_numeric_type(v.type))
      throw Error(ErrorCode::InvalidArgument, "", "type mismatch: a text given to Sum, Avg, StDev or Var");
    const double d = as_double(v);
    sum += d;
    if (a.type == ColumnType::Currency) {
      const double units = d * 10000;
      if ((v.type != ColumnType::Currency && !(std::fabs(units) <= 9.2e18)) ||
          __builtin_add_overflow(money, v.type == ColumnType::Currency ? v.i : std::llround(units), &money))
        throw Error(ErrorCode::InvalidArgument, "", "overflow: the Sum is beyond the Currency range");
    }
    if (whole_ok) {
      const bool integral = v.type == ColumnType::Byte || v.type == ColumnType::Integer ||
                            v.type == ColumnType::Long || v.type == ColumnType::Boolean;
      if (!integral || __builtin_add_overflow(whole, v.i, &whole)) whole_ok = false;
    }
    const double delta = d - mean;
    mean += delta / static_cast<double>(count);
    m2 += delta * (d - mean);
  }

  Value result(const Plan::Agg& a) const {
    switch (a.kind) {
      case Aggregate::Count:
        return Value{ColumnType::Long, false, count, 0, {}};
      case Aggregate::Min:
      case Aggregate::Max:
      case Aggregate::First:
      case Aggregate::Last:
        return picked ? pick : Value::make_null(a.type);
      default:
        break;
    }
    if (count == 0) return Value::make_null(a.type);
    const auto n = static_cast<double>(count);
    switch (a.kind) {
      case Aggregate::Sum:
        if (a.type == ColumnType::Currency) return Value{ColumnType::Currency, false, money, 0, {}};
        if (a.type == ColumnType::Long && whole_ok && whole >= INT32_MIN && whole <= INT32_MAX)
          return Value{ColumnType::Long, false, whole, 0, {}};
        return Value{ColumnType::Double, false, 0, sum, {}};
      case Aggregate::Avg:
        if (a.type == ColumnType::Currency)
          return Value{ColumnType::Currency,
                       false,
                       static_cast<int64_t>(std::nearbyint(static_cast<double>(money) / n)),
                       0,
                       {}};
        return Value{ColumnType::Double, false, 0, sum / n, {}};
      case Aggregate::VarP:
        return Value{ColumnType::Double, false, 0, m2 / n, {}};
      case Aggregate::StDevP:
        return Value{ColumnType::Double, false, 0, std::sqrt(m2 / n), {}};
      case Aggregate::Var:
        if (count < 2) return Value::make_null(ColumnType::Double);
        return Value{ColumnType::Double, false, 0, m2 / (n - 1), {}};
      case Aggregate::StDev:
        if (count < 2) return Value::make_null(ColumnType::Double);
        return Value{ColumnType::Double, false, 0, std::sqrt(m2 / (n - 1)), {}};
      default:
        return Value::make_null(a.type);
    }
  }
};

class Run final : public SubSelects {
 public:
  Run(ExecEnv& env, const Plan& plan, const Params& params, bool values)
      : env_(env), plan_(plan), params_(params), pv_(resolve_params(plan, params)), values_(values) {
    ctx_.params = &pv_;
    ctx_.order = database_order(env.pager());
    buf_.resize(plan.width);
    for (const auto& l : plan.leaves)
      for (size_t c = 0; c < l.columns.size(); ++c) buf_[l.offset + c] = Value::make_null(l.columns[c].type);
    // A sub-select that does not read the row is evaluated once.
    subs_.resize(plan.subplans.size());
    correlated_.resize(plan.subplans.size());
    for (size_t i = 0; i < plan.subplans.size(); ++i)
      if (plan.sub_outer[i].empty()) subs_[i] = sub_rows(plan.subplans[i], params);
    ctx_.subs = &subs_;
    ctx_.correlated = this;
    // Outputs that are all columns, without DISTINCT, are copied as they are.
    const bool columns_only = !plan.outputs.empty() && !plan.distinct &&
                              std::all_of(plan.outputs.begin(), plan.outputs.end(),
                                          [](const Bound& o) { return o.kind == Bound::Kind::Slot; });
    if (columns_only)
      for (const auto& o : plan.outputs) output_slots_.push_back(o.index);
  }

  // A correlated sub-select for these values of the columns it reads,
  // kept for the next row with the same values.
  const SubResult& correlated(size_t index, const std::vector<Value>& outer) override {
    if (index < plan_.sub_keyed.size() && plan_.sub_keyed[index].plan)
      if (const SubResult* r = keyed(index, outer)) return *r;
    auto& cache = correlated_[index];
    const std::string key = row_key(outer);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() > 4096) cache.clear();
    Params p = params_;
    for (size_t i = 0; i < outer.size(); ++i) p.set(plan_.sub_outer[index][i], outer[i]);
    return cache.emplace(key, sub_rows(plan_.subplans[index], p)).first->second;
  }

  // A correlated sub-select evaluated once and parted by the values of its
  // inner columns: the part for these outer values; nullptr when the
  // sub-select must be evaluated for them as written (the one group of
  // aggregates over nothing, the first time).
  const SubResult* keyed(size_t index, const std::vector<Value>& outer) {
    const Plan::KeyedSub& ks = plan_.sub_keyed[index];
    if (keyed_.size() < plan_.subplans.size()) keyed_.resize(plan_.subplans.size());
    Keyed& k = keyed_[index];
    if (!k.ready) part(ks, outer.size(), k);
    // The outer values as the equality compares them with the inner column.
    std::vector<Value> key;
    key.reserve(outer.size());
    const size_t first = ks.plan->fields.size() - outer.size();
    bool null = false;
    for (size_t i = 0; i < outer.size(); ++i) {
      const ColumnType inner = ks.plan->fields[first + i].type;
      null = null || outer[i].null;
      key.push_back(!outer[i].null && is_text_type(outer[i].type) != is_text_type(inner)
                        ? coerce_param(outer[i], inner)
                        : outer[i]);
    }
    if (!null)
      if (auto it = k.parts.find(row_key(key)); it != k.parts.end()) return &it->second;
    if (!ks.missing_is_one_group) return &k.none;
    if (k.none_ready) return &k.none;
    Params p = params_;
    for (size_t i = 0; i < outer.size(); ++i) p.set(plan_.sub_outer[index][i], outer[i]);
    k.none = sub_rows(plan_.subplans[index], p);
    k.none_ready = true;
    return &k.none;
  }

  struct Keyed {
    bool ready = false, none_ready = false;
    std::unordered_map<std::string, SubResult> parts;
    SubResult none;  // what a set of values that no row has gives
  };
  void part(const Plan::KeyedSub& ks, size_t n, Keyed& k) {
    const Evaluated r = execute(env_, ks.plan, params_, true);
    std::vector<Value> row, key;
    for (size_t i = 0; i < r.rows.size(); ++i) {
      r.rows.get(i, row);
      key.assign(row.end() - static_cast<std::ptrdiff_t>(n), row.end());
      // A NULL inner value equals no outer value.
      if (std::any_of(key.begin(), key.end(), [](const Value& v) { return v.null; })) continue;
      SubResult& sr = k.parts[row_key(key)];
      env_.hold(row_bytes(key) + value_bytes(row[0]));
      if (row[0].null)
        sr.has_null = true;
      else
        sr.keys.push_back(equality_key(row[0]));
      sr.values.push_back(std::move(row[0]));
    }
    for (auto& [_, sr] : k.parts) std::sort(sr.keys.begin(), sr.keys.end());
    k.ready = true;
  }

  Evaluated go(std::shared_ptr<const Plan> self) {
    // What the sink fills; the sink captures only it and `this`, which
    // std::function holds without an allocation of its own.
    struct State {
      Evaluated out;
      bool ids = false;
      std::vector<std::vector<Value>> keys;
      std::unordered_set<std::string> seen, seen_rows;
    } st;
    if (!plan_.union_parts.empty() || plan_.crosstab_source) {
      if (plan_.crosstab_source)
        crosstab(st.out);
      else
        union_rows(st.out, st.keys);
    } else {
      st.ids = plan_.updatable && !values_;
      if (st.ids) st.out.table = plan_.leaves[0].table;
      // A set of row ids reads its rows' values later, when they are asked
      // for: a lone table's rows need only what their own conditions read.
      values_needed_ = !st.ids || !plan_.where.empty() || !plan_.order.empty();
      ctx_.row = buf_.data();
      auto emit = [this, &st] {
        if (st.ids) {
          env_.hold(sizeof(RowId));
          st.out.ids.push_back(current_id_);
        } else if (!output_slots_.empty()) {
          // Columns only: encoded straight from where they lie.
          st.out.rows.append_picked(ctx_.row, output_slots_);
        } else {
          std::vector<Value> row;
          row.reserve(plan_.outputs.size());
          for (const auto& o : plan_.outputs) row.push_back(eval(o, ctx_));
          if (plan_.distinct) {
            std::string key = row_key(row);
            const size_t key_size = key.size();
            if (!st.seen.insert(std::move(key)).second) return;
            env_.hold(key_size);
          }
          env_.hold(stored_bytes(row));
          st.out.rows.append(row);
        }
        if (!plan_.order.empty()) {
          std::vector<Value> k;
          for (const auto& o : plan_.order) k.push_back(eval(o, ctx_));
          env_.hold(row_bytes(k));
          st.keys.push_back(std::move(k));
        }
      };
      const Sink joined = [this, &st, &emit] {
        for (const auto& w : plan_.where)
          if (!holds(w, ctx_)) return;
        if (!plan_.distinct_row_slots.empty()) {
          std::vector<Value> r;
          for (size_t s : plan_.distinct_row_slots) r.push_back(buf_[s]);
          std::string key = row_key(r);
          const size_t key_size = key.size();
          if (!st.seen_rows.insert(std::move(key)).second) return;
          env_.hold(key_size);
        }
        if (plan_.grouped) return gather();
        emit();
      };
      if (plan_.root)
        node(*plan_.root, joined);
      else
        joined();  // no FROM: one row
      if (plan_.grouped) groups(emit);
    }
    Evaluated& out = st.out;
    if (!plan_.order.empty()) sort(out, st.keys);
    if (plan_.has_top) top(out);
    out.plan = own_plan_ ? std::move(own_plan_) : std::move(self);
    out.params = std::move(pv_);
    return std::move(out);
  }

 private:
  using Sink = std::function<void()>;

  SubResult sub_rows(const std::shared_ptr<const Plan>& sp, const Params& params) {
    const Evaluated r = execute(env_, sp, params, true);
    SubResult sr;
    std::vector<Value> row;
    for (size_t i = 0; i < r.rows.size(); ++i) {
      r.rows.get(i, row);
      if (row.empty()) continue;
      if (row[0].null)
        sr.has_null = true;
      else
        sr.keys.push_back(equality_key(row[0]));
      env_.hold(value_bytes(row[0]) + (sr.keys.empty() ? 0 : sr.keys.back().size()));
      sr.values.push_back(std::move(row[0]));
    }
    std::sort(sr.keys.begin(), sr.keys.end());
    return sr;
  }

  // The joined row in the buffer joins its group.
  void gather() {
    std::vector<Value>& key = group_key_;
    key.clear();
    // The keys' bytes, each part after its length (NULL: no bytes and a
    // length of its own), in a buffer kept from row to row.
    std::string& bytes = group_bytes_;
    bytes.clear();
    for (const auto& k : plan_.group_keys) {
      key.push_back(eval(k, ctx_));
      const size_t at = bytes.size();
      bytes.append(4, '\0');
      uint32_t len = 0xFFFFFFFF;
      if (!key.back().null) {
        append_equality_key(key.back(), bytes);
        len = static_cast<uint32_t>(bytes.size() - at - 4);
      }
      for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((len >> (8 * i)) & 0xFF);
    }
    auto it = group_index_.find(bytes);
    if (it == group_index_.end()) {
      env_.hold(bytes.size() + row_bytes(key) + plan_.aggregates.size() * sizeof(Accumulator));
      it = group_index_.emplace(bytes, group_keys_.size()).first;
      group_keys_.push_back(key);
      group_accs_.emplace_back(plan_.aggregates.size());
    }
    auto& accs = group_accs_[it->second];
    for (size_t i = 0; i < plan_.aggregates.size(); ++i) {
      const auto& a = plan_.aggregates[i];
      if (a.star)
        accs[i].add(a, Value{}, ctx_.order);
      else
        accs[i].add(a, eval(a.arg, ctx_), ctx_.order);
    }
  }

  // Each group, in the order of its keys (as Jet gives them), as a row of
  // its keys and its aggregates' values; HAVING picks them.
  template <class Emit>
  void groups(Emit&& emit) {
    if (group_keys_.empty() && plan_.group_keys.empty()) {  // no rows: one group all the same
      group_keys_.emplace_back();
      group_accs_.emplace_back(plan_.aggregates.size());
    }
    std::vector<size_t> order(group_keys_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      for (size_t i = 0; i < plan_.group_keys.size(); ++i) {
        const int c = sort_compare(group_keys_[a][i], group_keys_[b][i], ctx_.order);
        if (c) return c < 0;
      }
      return false;
    });
    std::vector<Value> row;
    for (size_t g : order) {
      row = group_keys_[g];
      for (size_t i = 0; i < plan_.aggregates.size(); ++i)
        row.push_back(group_accs_[g][i].result(plan_.aggregates[i]));
      ctx_.row = row.data();
      bool pass = true;
      for (const auto& h : plan_.having) pass = pass && holds(h, ctx_);
      if (pass) emit();
    }
    ctx_.row = buf_.data();
  }

  // A union: every part's rows, in order; a part joined by UNION (not
  // UNION ALL) leaves no repeats among the rows so far. The order keys read
  // the output row.
  void union_rows(Evaluated& out, std::vector<std::vector<Value>>& keys) {
    std::vector<std::vector<Value>> all;
    std::vector<Value> row;
    // The keys of the rows so far, while those rows have no repeats (after
    // a UNION ALL part they may, and are sorted out at the next UNION): each
    // row is looked up once, not once for every part after it.
    std::unordered_set<std::string> seen;
    bool seen_all = true;
    for (size_t p = 0; p < plan_.union_parts.size(); ++p) {
      const Evaluated r = execute(env_, plan_.union_parts[p], params_, true);
      const bool distinct = p > 0 && !plan_.union_all[p - 1];
      if (distinct && !seen_all) {
        seen.clear();
        std::vector<std::vector<Value>> kept;
        for (auto& x : all)
          if (seen.insert(row_key(x)).second) kept.push_back(std::move(x));
        all = std::move(kept);
        seen_all = true;
      }
      for (size_t i = 0; i < r.rows.size(); ++i) {
        r.rows.get(i, row);
        if (distinct && !seen.insert(row_key(row)).second) continue;
        env_.hold(row_bytes(row));
        all.push_back(row);
      }
      if (!distinct) seen_all = false;
    }
    for (auto& x : all) {
      out.rows.append(x);
      if (!plan_.order.empty()) {
        ctx_.row = x.data();
        std::vector<Value> k;
        for (const auto& o : plan_.order) k.push_back(eval(o, ctx_));
        keys.push_back(std::move(k));
      }
    }
    ctx_.row = buf_.data();
  }

  // A crosstab: a row for each row of `crosstab_rows`, a column for each
  // heading; pivot values not among the headings of an IN list are left
  // out, as Jet does.
  void crosstab(Evaluated& out) {
    const Evaluated lines = execute(env_, plan_.crosstab_rows, params_, true);
    const Evaluated src = execute(env_, plan_.crosstab_source, params_, true);
    const size_t r = plan_.crosstab_row_columns, k = plan_.crosstab_keys;
    const std::vector<std::string>* headings = &plan_.crosstab_headings;
    std::vector<Value> row, key;
    if (plan_.crosstab_dynamic) {
      // The headings this time: the pivot's values, ascending, each once.
      std::vector<Value> values;
      for (size_t i = 0; i < src.rows.size(); ++i) {
        src.rows.get(i, row);
        values.push_back(row[k]);
      }
      std::stable_sort(values.begin(), values.end(),
                       [&](const Value& a, const Value& b) { return sort_compare(a, b, ctx_.order) < 0; });
      auto p = std::make_shared<Plan>();
      p->fields.assign(plan_.fields.begin(), plan_.fields.begin() + static_cast<std::ptrdiff_t>(r));
      p->read_only_reason = plan_.read_only_reason;
      p->crosstab_row_columns = r;
      p->crosstab_keys = k;
      p->crosstab_rows = plan_.crosstab_rows;
      p->crosstab_source = plan_.crosstab_source;
      p->crosstab_dynamic = true;
      const ColumnType cell = plan_.crosstab_source->fields.back().type;
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0 && sort_compare(values[i - 1], values[i], ctx_.order) == 0) continue;
        const std::string name = values[i].null ? "<>" : regional_text(values[i]);
        p->crosstab_headings.push_back(name);
        p->fields.push_back({name, cell});
        if (p->fields.size() > limits::kOutputColumns)
          limits::exceeded("a crosstab of more than 255 columns (its PIVOT has more values than that)");
      }
      own_plan_ = p;
      headings = &p->crosstab_headings;
    }
    const size_t h = headings->size();
    const std::vector<Field>& fields = own_plan_ ? own_plan_->fields : plan_.fields;
    std::vector<std::vector<Value>> rows;
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < lines.rows.size(); ++i) {
      lines.rows.get(i, row);
      key.assign(row.begin() + static_cast<std::ptrdiff_t>(r), row.end());
      index.try_emplace(row_key(key), rows.size());
      row.resize(r);
      for (size_t c = 0; c < h; ++c) row.push_back(Value::make_null(fields[r + c].type));
      env_.hold(row_bytes(row));
      rows.push_back(row);
    }
    for (size_t i = 0; i < src.rows.size(); ++i) {
      src.rows.get(i, row);
      const Value& pivot = row[k];
      if (pivot.null && !plan_.crosstab_dynamic) continue;
      const std::string name = pivot.null ? "<>" : regional_text(pivot);
      size_t col = h;
      for (size_t c = 0; c < h; ++c)
        if (names_equal((*headings)[c], name)) col = c;
      if (col == h) continue;
      key.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(k));
      const auto it = index.find(row_key(key));
      if (it != index.end()) rows[it->second][r + col] = row[k + 1];
    }
    for (const auto& x : rows) out.rows.append(x);
  }

  // TOP n [PERCENT]: the first rows, and those after them that tie with
  // the last one on the ORDER BY.
  void top(Evaluated& out) {
    const size_t total = out.size();
    if (!plan_.top_percent && plan_.top >= static_cast<double>(total)) return;
    size_t n = plan_.top_percent
                   ? static_cast<size_t>(std::ceil(static_cast<double>(total) * plan_.top / 100.0 - 1e-9))
                   : static_cast<size_t>(plan_.top);
    if (n >= total) return;
    if (!plan_.order.empty() && n > 0) {
      // sort() kept the keys in the rows' new order.
      while (n < total) {
        bool tie = true;
        for (size_t i = 0; i < plan_.order.size() && tie; ++i)
          tie = sort_compare(sorted_keys_[n][i], sorted_keys_[n - 1][i], ctx_.order) == 0;
        if (!tie) break;
        ++n;
      }
    }
    std::vector<size_t> keep(n);
    std::iota(keep.begin(), keep.end(), size_t{0});
    if (out.updatable())
      out.ids.resize(n);
    else
      out.rows = out.rows.reordered(keep);
  }

  void sort(Evaluated& out, const std::vector<std::vector<Value>>& keys) {
    std::vector<size_t> perm(keys.size());
    std::iota(perm.begin(), perm.end(), size_t{0});
    std::stable_sort(perm.begin(), perm.end(), [&](size_t a, size_t b) {
      for (size_t i = 0; i < plan_.order.size(); ++i) {
        int c = sort_compare(keys[a][i], keys[b][i], ctx_.order);
        if (plan_.descending[i]) c = -c;
        if (c) return c < 0;
      }
      return false;
    });
    if (plan_.has_top) {
      sorted_keys_.clear();
      for (size_t i : perm) sorted_keys_.push_back(keys[i]);
    }
    if (out.updatable()) {
      std::vector<RowId> ids(perm.size());
      for (size_t i = 0; i < perm.size(); ++i) ids[i] = out.ids[perm[i]];
      out.ids = std::move(ids);
    } else {
      out.rows = out.rows.reordered(perm);
    }
  }

  void node(const JoinNode& n, const Sink& sink) {
    if (n.is_leaf) return leaf(plan_.leaves[n.leaf], sink);
    join(n, sink);
  }

  bool filters_hold(const Leaf& l) {
    for (const auto& f : l.filters)
      if (!holds(f, ctx_)) return false;
    return true;
  }

  using Equalities = std::vector<std::pair<size_t, Value>>;

  // The columns a source's rows are read for. A selection over one table
  // whose values are asked for (read as a source of another statement)
  // reads its outputs' columns as well.
  const std::vector<bool>& wanted(const Leaf& l) const {
    if (values_ && plan_.updatable && !plan_.value_wanted.empty()) return plan_.value_wanted;
    return l.wanted;
  }

  // One source's rows: those of a saved query evaluated first, the
  // candidates an index or hash gives for the equalities of a lone table,
  // or a scan.
  void leaf(const Leaf& l, const Sink& sink) {
    if (l.derived) return derived(l, sink);
    if (plan_.leaves.size() == 1 && !plan_.equalities.empty()) {
      Equalities equal;
      if (!equality_values(*l.table, equal)) return;  // column = NULL holds for no row
      if (auto cands = env_.candidates(*l.table, equal)) return candidates(l, *cands, equal, sink);
    }
    scan(l, sink);
  }

  // The values of the plan's equalities, each brought to its column's kind
  // (once for all candidates: that is what the comparison itself does with
  // it); false when one is NULL.
  bool equality_values(const TableDef& t, Equalities& equal) {
    equal.reserve(plan_.equalities.size());
    for (const auto& q : plan_.equalities) {
      auto v = lookup_value(q.value, ctx_, t.columns[q.column].type);
      if (!v) return false;
      equal.emplace_back(q.column, std::move(*v));
    }
    return true;
  }

  // The candidates of a lookup on a lone table that are live and pass its
  // conditions. Each candidate's columns are decoded as its conditions come
  // to need them: most candidates of a lookup fail on the first one.
  void candidates(const Leaf& l, const std::vector<RowId>& cands, const Equalities& equal, const Sink& sink) {
    const Pager& pager = env_.pager();
    const TableDef& t = *l.table;
    RowDecoder dec(pager, t);
    RowLayout& lay = env_.candidate_scratch.layout;
    std::vector<uint8_t>& decoded = env_.candidate_scratch.decoded;
    // Only the columns the conditions read, and what the sink reads, are
    // laid out of each candidate.
    std::span<const size_t> read = plan_.filter_columns;
    std::vector<size_t>& more = env_.candidate_scratch.columns;
    if (values_needed_) {
      more = plan_.filter_columns;
      for (size_t c = 0; c < wanted(l).size(); ++c)
        if (wanted(l)[c] && std::find(more.begin(), more.end(), c) == more.end()) more.push_back(c);
      read = more;
    }
    ctx_.row = buf_.data();
    // A memo of the columns the conditions read, when one is kept: a row it
    // knows is tested from it, unread; one that fails is passed over, one
    // that passes is read only for the values the sink wants.
    const FilterMemo* memo =
        plan_.filter_columns.empty() ? nullptr : env_.filter_memo(t, plan_.filter_columns);
    for (RowId id : cands) {
      env_.meet_row();
      if (memo) {
        if (const size_t slot = memo->find(id); slot != FilterMemo::kNone) {
          decoded.assign(t.columns.size(), 0);
          for (size_t k = 0; k < memo->columns().size(); ++k) {
            const size_t c = memo->columns()[k];
            buf_[c] = memo->value(k, slot);
            decoded[c] = 1;
          }
          bool known = true;  // every column the conditions asked for was in the memo
          auto have = [&](size_t c) {
            if (c >= decoded.size() || !decoded[c]) known = false;
          };
          const bool pass = candidate_passes(l, equal, have);
          if (known) {
            env_.note_memo_answer();
            if (!pass) continue;
            if (!values_needed_) {
              current_id_ = id;
              sink();
              continue;
            }
          }
        }
      }
      bool pass = true;
      const bool live = with_live_row(pager, t, id, [&](Bytes bytes, uint32_t page) {
        dec.layout_columns(bytes, page, read, lay);
        decoded.assign(t.columns.size(), 0);
        auto need = [&](size_t c) {
          if (decoded[c]) return;
          buf_[c] = dec.value(bytes, lay, c, page);
          decoded[c] = 1;
        };
        pass = candidate_passes(l, equal, need);
        if (pass && values_needed_)
          for (size_t c = 0; c < wanted(l).size(); ++c)
            if (wanted(l)[c]) need(c);
      });
      if (!live || !pass) continue;
      current_id_ = id;
      sink();
    }
  }

  // Whether the candidate in the row buffer passes the source's filters, in
  // their order; need(c) decodes column c first. An equality is checked
  // against its value as equality_values brought it to the column's kind.
  template <class Need>
  bool candidate_passes(const Leaf& l, const Equalities& equal, Need&& need) {
    size_t q = 0;  // the next equality, in the order of the filters
    for (size_t k = 0; k < l.filters.size(); ++k) {
      bool pass;
      if (q < plan_.equalities.size() && plan_.equalities[q].filter == k) {
        const size_t c = plan_.equalities[q].column;
        need(c);
        const Value& v = buf_[c];
        pass = !v.null && compare_values(v, equal[q].second) == 0;
        ++q;
      } else {
        for (size_t slot : l.filter_slots[k]) need(slot);
        pass = holds(l.filters[k], ctx_);
      }
      if (!pass) return false;
    }
    return true;
  }

  // Every row of the source's table.
  void scan(const Leaf& l, const Sink& sink) {
    const Pager& pager = env_.pager();
    guarded(pager, [&] {
      env_.note_scan();
      TableScan scan(pager, *l.table);
      RowDecoder dec(pager, *l.table);
      if (l.filters.empty())
        scan_all(l, scan, dec, sink);
      else
        scan_filtered(l, scan, dec, sink);
    });
  }

  void scan_all(const Leaf& l, TableScan& scan, RowDecoder& dec, const Sink& sink) {
    // A lone table decodes straight into the row; in a join each source
    // decodes aside and moves its columns to its slots.
    const bool direct = plan_.leaves.size() == 1;
    std::vector<Value>& target = direct ? buf_ : scratch_;
    while (scan.next()) {
      env_.meet_row();
      const RowLocation& loc = scan.current();
      if (values_needed_) dec.decode(loc.bytes, loc.data_page, target, &wanted(l));
      current_id_ = loc.id;
      if (!direct)
        for (size_t c = 0; c < l.columns.size(); ++c)
          if (wanted(l)[c]) std::swap(buf_[l.offset + c], scratch_[c]);
      ctx_.row = buf_.data();
      sink();
    }
  }

  // With filters of its own (a selection pushed down to this source), a
  // row's columns are decoded as the filters come to need them, and the
  // rest only for the rows that pass: most rows of a selective scan fail on
  // the first column looked at.
  void scan_filtered(const Leaf& l, TableScan& scan, RowDecoder& dec, const Sink& sink) {
    RowLayout lay;
    std::vector<uint8_t> decoded;
    const size_t columns = l.table->columns.size();
    ctx_.row = buf_.data();
    while (scan.next()) {
      env_.meet_row();
      const RowLocation& loc = scan.current();
      dec.layout(loc.bytes, loc.data_page, lay);
      decoded.assign(columns, 0);
      auto need = [&](size_t slot) {
        if (slot < l.offset || slot - l.offset >= columns) return;  // another source's, or none
        const size_t c = slot - l.offset;
        if (decoded[c]) return;
        buf_[slot] = dec.value(loc.bytes, lay, c, loc.data_page);
        decoded[c] = 1;
      };
      if (!filters_hold_decoding(l, need)) continue;
      if (values_needed_)
        for (size_t c = 0; c < wanted(l).size(); ++c)
          if (wanted(l)[c]) need(l.offset + c);
      current_id_ = loc.id;
      sink();
    }
  }

  template <class Need>
  bool filters_hold_decoding(const Leaf& l, Need&& need) {
    for (size_t k = 0; k < l.filters.size(); ++k) {
      for (size_t slot : l.filter_slots[k]) need(slot);
      if (!holds(l.filters[k], ctx_)) return false;
    }
    return true;
  }

  void derived(const Leaf& l, const Sink& sink) {
    const Evaluated sub = execute(env_, l.derived, params_, true);
    // A crosstab without an IN list gives the columns its data gives this
    // time: each of the source's columns is the one of its name, a heading
    // that is gone is NULL.
    std::vector<size_t> from(l.columns.size());
    std::iota(from.begin(), from.end(), size_t{0});
    if (l.derived->crosstab_dynamic) {
      const std::vector<Field>& now = sub.plan->fields;
      for (size_t c = 0; c < l.columns.size(); ++c) {
        from[c] = now.size();
        for (size_t k = 0; k < now.size() && from[c] == now.size(); ++k)
          if (names_equal(now[k].name, l.columns[c].name)) from[c] = k;
      }
    }
    std::vector<Value> row;
    for (size_t r = 0; r < sub.rows.size(); ++r) {
      env_.meet_row();
      sub.rows.get(r, row);
      for (size_t c = 0; c < l.columns.size(); ++c)
        if (wanted(l)[c])
          buf_[l.offset + c] = from[c] < row.size() ? row[from[c]] : Value::make_null(l.columns[c].type);
      if (filters_hold(l)) sink();
    }
  }

  // The join key of the current row in `k`: each part's equality key after
  // its length, so that no two lists of parts give the same bytes (a lone
  // part without it). False when a part is NULL (a NULL equals nothing).
  bool key_of(const std::vector<Bound>& keys, std::string& k) {
    k.clear();
    Value computed;
    for (const auto& e : keys) {
      // A column is read where it lies; anything else is computed.
      const Value& v = e.kind == Bound::Kind::Slot ? ctx_.row[e.index] : (computed = eval(e, ctx_));
      if (v.null) return false;
      if (keys.size() == 1) {  // one part: its bytes alone tell it
        append_equality_key(v, k);
        return true;
      }
      const size_t at = k.size();
      k.append(4, '\0');
      append_equality_key(v, k);
      const auto len = static_cast<uint32_t>(k.size() - at - 4);
      put_u32(MutableBytes(reinterpret_cast<uint8_t*>(k.data()), k.size()), at, len);
    }
    return true;
  }

  void join(const JoinNode& n, const Sink& sink) {
    // The optional side of an outer join is the one kept in memory; for an
    // inner join, the smaller one.
    const bool build_right = n.left_outer || n.right->estimate <= n.left->estimate;
    const JoinNode& build = build_right ? *n.right : *n.left;
    const JoinNode& probe = build_right ? *n.left : *n.right;
    const std::vector<Bound>& build_keys = build_right ? n.right_keys : n.left_keys;
    const std::vector<Bound>& probe_keys = build_right ? n.left_keys : n.right_keys;

    // The build side's rows, encoded one after another in one buffer: a
    // candidate's values lie together, where its key's slot says.
    RowStore stored;
    JoinTable table;
    std::string k;
    node(build, [&] {
      if (!key_of(build_keys, k)) return;  // NULL equals nothing
      if (stored.size() >= JoinTable::kMaxRows)
        throw Error(ErrorCode::NotSupported, "", "a join whose side holds more than 4,294,967,294 rows");
      const size_t before = stored.memory_bytes();
      table.add(k, stored.append_picked(buf_.data(), build.slots));
      env_.hold(stored.memory_bytes() - before + k.size());
    });
    node(probe, [&] {
      bool matched = false;
      auto candidate = [&](uint64_t place) {
        env_.meet_row();
        stored.get_picked(place, build.slots, buf_);
        bool ok = true;
        for (const auto& r : n.residual) ok = ok && holds(r, ctx_);
        if (!ok) return;
        matched = true;
        sink();
      };
      if (build_keys.empty()) {  // no equalities: every stored row is a candidate
        for (size_t i = 0; i < stored.size(); ++i) candidate(stored.place(i));
      } else if (key_of(probe_keys, k)) {
        table.for_each(k, candidate);
      }
      if (n.left_outer && !matched) {
        for (size_t s : build.slots) buf_[s] = Value::make_null(buf_[s].type);
        sink();
      }
    });
  }

  ExecEnv& env_;
  const Plan& plan_;
  const Params& params_;
  std::vector<Value> pv_;
  bool values_;
  EvalContext ctx_;
  std::vector<Value> buf_, scratch_;
  RowId current_id_;
  bool values_needed_ = true;  // the sink reads the row's values, not only its id
  std::vector<SubResult> subs_;
  std::vector<std::unordered_map<std::string, SubResult>> correlated_;
  std::vector<Keyed> keyed_;          // per sub-select evaluated once for all rows
  std::shared_ptr<Plan> own_plan_;    // a crosstab's fields for this evaluation
  std::vector<size_t> output_slots_;  // outputs that are columns only: their slots
  // GROUP BY: each group's keys and its aggregates' states, found by the
  // keys' bytes.
  std::vector<Value> group_key_;
  std::string group_bytes_;
  std::unordered_map<std::string, size_t> group_index_;
  std::vector<std::vector<Value>> group_keys_;
  std::vector<std::vector<Accumulator>> group_accs_;
  std::vector<std::vector<Value>> sorted_keys_;  // ORDER BY keys in the sorted order, for TOP's ties
};

}  // namespace

std::vector<Value> resolve_params(const Plan& plan, const Params& params) {
  std::vector<Value> out;
  out.reserve(plan.params.size());
  size_t positional = 0;
  for (const auto& p : plan.params) positional += p.positional >= 0;
  if (params.positional.size() < positional)
    bad_param("the statement has " + std::to_string(positional) + " '?' parameters but " +
              std::to_string(params.positional.size()) + " values were given");
  for (const auto& p : plan.params) {
    Value v;
    if (p.positional >= 0) {
      v = params.positional[static_cast<size_t>(p.positional)];
    } else if (const Value* found = params.find(p.name)) {
      v = *found;
    } else {
      if (p.declared) bad_param("no value was given for the parameter '" + p.name + "'");
      // Undeclared, it is most likely a field that the sources lack.
      throw Error(ErrorCode::InvalidArgument, "",
                  "no value was given for the parameter '" + p.name +
                      "' (a name that is no column of the sources is a parameter)",
                  -1, {.field = p.name});
    }
    if (p.declared) v = convert_declared(v, *p.declared, p.name);
    out.push_back(std::move(v));
  }
  return out;
}

ExecEnv::ExecEnv() : held_limit(limits::kHeldBytes), rows_limit(limits::kRowsMet) {}

void ExecEnv::too_many_rows() const {
  limits::exceeded("its evaluation would meet more than " + std::to_string(rows_limit) +
                   " rows (of its tables and of the pairs its joins try)");
}

void ExecEnv::hold(size_t bytes) {
  held_bytes += bytes;
  if (held_bytes > held_limit)
    limits::exceeded("its evaluation would hold more than " + std::to_string(held_limit >> 20) +
                     " MiB of values at once");
}

Evaluated execute(ExecEnv& env, std::shared_ptr<const Plan> plan, const Params& params, bool values) {
  if (env.evaluations == 0) env.held_bytes = env.rows_met = 0;
  struct Running {
    ExecEnv& env;
    explicit Running(ExecEnv& e) : env(e) { ++env.evaluations; }
    ~Running() { --env.evaluations; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  } running(env);
  const Plan& p = *plan;
  return Run(env, p, params, values).go(std::move(plan));
}

bool read_live_row(const Pager& pager, const TableDef& table, RowId id, const std::vector<bool>& wanted,
                   std::vector<Value>& out) {
  return with_live_row(pager, table, id, [&](Bytes bytes, uint32_t page) {
    RowDecoder(pager, table).decode(bytes, page, out, &wanted);
  });
}

bool copy_live_row(const Pager& pager, const TableDef& table, RowId id, std::vector<uint8_t>& bytes,
                   uint32_t& page) {
  return with_live_row(pager, table, id, [&](Bytes row, uint32_t on) {
    bytes.assign(row.begin(), row.end());
    page = on;
  });
}

}  // namespace jet::query
