// GROUP BY and aggregates: the group's row (its keys, then its aggregates)
// and what reads it; DISTINCTROW over a join.
#include <algorithm>

#include "jet/query/plan/plan_builder.h"

namespace jet::query::planning {

// Two bound expressions that compute the same thing.
bool PlanBuilder::same_bound(const Bound& a, const Bound& b) {
  if (a.kind != b.kind || a.op != b.op || a.ops != b.ops || a.negated != b.negated ||
      a.function != b.function || a.args.size() != b.args.size())
    return false;
  if ((a.kind == Bound::Kind::Slot || a.kind == Bound::Kind::Param) && a.index != b.index) return false;
  if (a.kind == Bound::Kind::Const) {
    if (a.value.null != b.value.null || a.value.type != b.value.type) return false;
    if (!a.value.null && equality_key(a.value) != equality_key(b.value)) return false;
  }
  for (size_t i = 0; i < a.args.size(); ++i)
    if (!same_bound(a.args[i], b.args[i])) return false;
  return true;
}

ExprPtr PlanBuilder::group_ref(const std::string& name, size_t pos) {
  auto c = std::make_unique<Expr>();
  c->kind = ExprKind::Column;
  c->qualifier = kGroupLabel;
  c->name = name;
  c->pos = pos;
  return c;
}

// The expression with its group keys and aggregates turned into columns
// of the group's row.
ExprPtr PlanBuilder::over_group(const Expr& e) {
  Aggregate kind;
  if (e.kind == ExprKind::Call && find_aggregate(e.name, kind)) {
    const std::string at = " (position " + std::to_string(e.pos + 1) + ")";
    Plan::Agg a;
    a.kind = kind;
    a.star = e.star;
    if (e.star && kind != Aggregate::Count)
      fail(ErrorCode::InvalidArgument, e.name + "(*)" + at + ": only Count takes *");
    if (!e.star) {
      if (e.args.size() != 1) fail(ErrorCode::InvalidArgument, e.name + at + " takes one argument");
      a.arg = binder_->bind(*e.args[0]);  // an aggregate inside is refused there
    }
    a.type = aggregate_type(kind, a.star ? ColumnType::Long : a.arg.type);
    // The same aggregate twice is computed once.
    for (size_t i = 0; i < plan_->aggregates.size(); ++i) {
      const auto& o = plan_->aggregates[i];
      if (o.kind == a.kind && o.star == a.star && (a.star || same_bound(o.arg, a.arg)))
        return group_ref("a" + std::to_string(i), e.pos);
    }
    plan_->aggregates.push_back(std::move(a));
    return group_ref("a" + std::to_string(plan_->aggregates.size() - 1), e.pos);
  }
  if (e.sub)
    fail(ErrorCode::NotSupported, "a sub-select in a grouped select list, HAVING or ORDER BY (position " +
                                      std::to_string(e.pos + 1) + ") is not supported");
  if (!has_aggregate(e)) {
    const Bound b = binder_->bind(e);
    if (b.row_independent()) return e.clone();
    for (size_t i = 0; i < plan_->group_keys.size(); ++i)
      if (same_bound(plan_->group_keys[i], b)) return group_ref("g" + std::to_string(i), e.pos);
    if (e.kind == ExprKind::Column)
      fail(ErrorCode::InvalidArgument, "'" + (e.qualifier.empty() ? e.name : e.qualifier + e.sep + e.name) +
                                           "' (position " + std::to_string(e.pos + 1) +
                                           ") is neither in the GROUP BY nor inside an aggregate");
  }
  auto out = e.copy_node();
  for (const auto& a : e.args) out->args.push_back(a ? over_group(*a) : nullptr);
  return out;
}

ColumnType PlanBuilder::aggregate_type(Aggregate k, ColumnType arg) {
  switch (k) {
    case Aggregate::Count:
      return ColumnType::Long;
    case Aggregate::Sum:
      if (arg == ColumnType::Byte || arg == ColumnType::Integer || arg == ColumnType::Long ||
          arg == ColumnType::Boolean)
        return ColumnType::Long;
      return arg == ColumnType::Currency ? ColumnType::Currency : ColumnType::Double;
    case Aggregate::Avg:
      return arg == ColumnType::Currency ? ColumnType::Currency : ColumnType::Double;
    case Aggregate::Min:
    case Aggregate::Max:
    case Aggregate::First:
    case Aggregate::Last:
      return arg;
    default:
      return ColumnType::Double;
  }
}

void PlanBuilder::grouping(const SelectStmt& st) {
  for (const auto& g : st.group_by) {
    if (has_aggregate(*g))
      fail(ErrorCode::InvalidArgument,
           "an aggregate cannot be in the GROUP BY (position " + std::to_string(g->pos + 1) + ")");
    plan_->group_keys.push_back(binder_->bind(*g));
  }
  struct Item {
    ExprPtr expr;
    std::string name;
  };
  std::vector<Item> items;
  int counter = 0;
  for (const auto& it : st.items) {
    if (it.star)
      fail(ErrorCode::InvalidArgument, "'*' cannot be selected with GROUP BY or aggregates (position " +
                                           std::to_string(it.pos + 1) + ")");
    items.push_back(
        {over_group(*it.expr), it.alias.empty() ? default_name(it.expr.get(), counter) : it.alias});
  }
  ExprPtr having = st.having ? over_group(*st.having) : nullptr;
  std::vector<ExprPtr> order;
  for (const auto& o : st.order_by) order.push_back(over_group(*o.expr));
  // The group's row: its keys, then its aggregates.
  group_scope_.clear();
  Leaf g;
  g.label = kGroupLabel;
  for (size_t i = 0; i < plan_->group_keys.size(); ++i)
    g.columns.push_back({"g" + std::to_string(i), plan_->group_keys[i].type});
  for (size_t i = 0; i < plan_->aggregates.size(); ++i)
    g.columns.push_back({"a" + std::to_string(i), plan_->aggregates[i].type});
  group_scope_.push_back(std::move(g));
  binder_->set_scope(&group_scope_, false);
  for (auto& it : items) {
    Bound b = binder_->bind(*it.expr);
    plan_->fields.push_back({it.name, b.type});
    plan_->outputs.push_back(std::move(b));
  }
  if (having) {
    std::vector<Bound> conj;
    split_and(binder_->bind(*having), conj);
    plan_->having = std::move(conj);
  }
  for (size_t i = 0; i < order.size(); ++i) {
    plan_->order.push_back(binder_->bind(*order[i]));
    plan_->descending.push_back(st.order_by[i].descending);
  }
  binder_->set_scope(&plan_->leaves, false);
}

// DISTINCTROW over a join whose outputs read only some of its sources:
// a row of those sources counts once.
void PlanBuilder::distinct_row() {
  if (plan_->leaves.size() < 2) return;  // one source: its rows are distinct already
  std::vector<bool> read(plan_->leaves.size(), false);
  for (const auto& o : plan_->outputs)
    o.for_each_slot([&](size_t slot) {
      for (size_t i = 0; i < plan_->leaves.size(); ++i) {
        const Leaf& l = plan_->leaves[i];
        if (slot >= l.offset && slot < l.offset + l.columns.size()) read[i] = true;
      }
    });
  if (std::all_of(read.begin(), read.end(), [](bool b) { return b; })) return;
  for (size_t i = 0; i < plan_->leaves.size(); ++i)
    if (read[i])
      for (size_t c = 0; c < plan_->leaves[i].columns.size(); ++c)
        plan_->distinct_row_slots.push_back(plan_->leaves[i].offset + c);
}

}  // namespace jet::query::planning
