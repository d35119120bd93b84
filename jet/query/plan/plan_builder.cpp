// Turns a SelectStmt into a Plan: build_statement() takes the planner's steps
// in order, each planned in its own file of this folder.
#include "jet/query/plan/plan_builder.h"

#include <list>

#include "jet/query/limits.h"

namespace jet::query {

namespace planning {

namespace {

constexpr int kMaxDepth = 16;  // saved queries over saved queries

}  // namespace

// The name an output column gets when it has no alias.
std::string default_name(const Expr* e, int& counter) {
  if (e && e->kind == ExprKind::Column) return e->name;
  return "Expr" + std::to_string(1000 + counter++);
}

ExprPtr conjoin(ExprPtr a, ExprPtr b) {
  if (!a) return b;
  if (!b) return a;
  auto e = std::make_unique<Expr>();
  e->kind = ExprKind::Binary;
  e->op = Op::And;
  e->pos = b->pos;
  e->args.push_back(std::move(a));
  e->args.push_back(std::move(b));
  return e;
}

// The conjuncts of a condition; an AND's operands that are ANDs themselves
// (a chain joined to another) are split in turn.
void split_and(Bound b, std::vector<Bound>& out) {
  if (b.kind != Bound::Kind::And) {
    out.push_back(std::move(b));
    return;
  }
  for (auto& a : b.args) split_and(std::move(a), out);
}

std::shared_ptr<const Plan> PlanBuilder::build(const SelectStmt& original, bool union_part) {
  if (depth_ > kMaxDepth)
    fail(ErrorCode::InvalidArgument, "saved queries refer to each other too deeply (a loop?)");
  auto plan = build_statement(original, union_part);
  if (plan->fields.size() > limits::kOutputColumns)
    limits::exceeded(std::to_string(plan->fields.size()) + " columns; a record set has at most 255");
  return plan;
}

// The ANDs and ORs of a WHERE or HAVING, each chain's operators counted
// (a sub-select's are its own).
void PlanBuilder::count_logic(const Expr& e, size_t& ands, size_t& ors) {
  if (e.kind == ExprKind::Binary && (e.op == Op::And || e.op == Op::Or))
    (e.op == Op::And ? ands : ors) += e.args.size() - 1;
  for (const auto& a : e.args)
    if (a) count_logic(*a, ands, ors);
}

void PlanBuilder::check_condition(const Expr* e, const char* clause) {
  if (!e) return;
  size_t ands = 0, ors = 0;
  count_logic(*e, ands, ors);
  if (ands > limits::kAnds)
    limits::exceeded(std::to_string(ands) + " ANDs in a " + clause + "; Jet takes at most 99");
  if (ors > limits::kOrs)
    limits::exceeded(std::to_string(ors) + " ORs in a " + clause +
                     "; at most 1,000 are taken (an IN list holds more)");
}

std::shared_ptr<const Plan> PlanBuilder::build_statement(const SelectStmt& original, bool union_part) {
  check_condition(original.where.get(), "WHERE");
  check_condition(original.having.get(), "HAVING");
  if (!union_part && !original.unions.empty()) return build_union(original);
  if (original.transform) return build_crosstab(original);
  std::list<SelectStmt> folded;  // each fold reads the one before
  const SelectStmt* st = &original;
  for (int d = 0; d < kMaxDepth; ++d) {
    const SelectStmt* next = fold_once(*st, folded);
    if (!next) break;
    st = next;
  }
  auto plan = std::make_shared<Plan>();
  plan_ = plan.get();
  plan_->distinct = st->distinct;
  std::vector<std::unique_ptr<JoinNode>> roots;
  for (const auto& s : st->from) roots.push_back(add_source(*s));
  Binder binder(*plan_, st->params, st->positional_count);
  binder_ = &binder;
  const std::vector<ParamDecl>* decls = &st->params;
  binder.set_sub_planner(
      [this, decls](const Expr& e, const std::vector<Leaf>& scope, std::vector<Bound>& outer) {
        return plan_sub(e, scope, *decls, outer);
      });
  bind_joins(roots);
  std::vector<Bound> conj;
  if (st->where) split_and(binder.bind(*st->where), conj);
  // No FROM: no root, one row.
  plan_->root = roots.empty() ? nullptr : comma_joins(std::move(roots), conj);
  for (auto& c : conj) place_where(std::move(c));
  plan_->grouped = !st->group_by.empty() || has_aggregate(*st);
  if (plan_->grouped) {
    grouping(*st);
  } else {
    outputs(*st);
    if (!union_part)
      for (const auto& o : st->order_by) {
        plan_->order.push_back(binder.bind(*o.expr));
        plan_->descending.push_back(o.descending);
      }
    if (st->distinct_row && !st->distinct) distinct_row();
  }
  plan_->has_top = st->has_top;
  plan_->top = st->top;
  plan_->top_percent = st->top_percent;
  finish();
  return plan;
}

bool PlanBuilder::has_aggregate(const Expr& e) {
  Aggregate a;
  if (e.kind == ExprKind::Call && find_aggregate(e.name, a)) return true;
  for (const auto& x : e.args)
    if (x && has_aggregate(*x)) return true;
  return false;
}

bool PlanBuilder::has_aggregate(const SelectStmt& st) {
  for (const auto& it : st.items)
    if (it.expr && has_aggregate(*it.expr)) return true;
  if (st.having) return true;
  for (const auto& o : st.order_by)
    if (has_aggregate(*o.expr)) return true;
  return false;
}

}  // namespace planning

std::vector<Field> Resolver::crosstab_fields(const std::shared_ptr<const Plan>&) {
  planning::fail(ErrorCode::NotSupported,
                 "reading a crosstab whose PIVOT has no IN (...) list as a source is not supported here");
}

std::shared_ptr<const Plan> plan_select(const SelectStmt& stmt, Resolver& resolver) {
  return planning::PlanBuilder(resolver, 0).build(stmt);
}

}  // namespace jet::query
