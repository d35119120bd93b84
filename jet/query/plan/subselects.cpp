// Sub-selects, each planned on its own; a correlated one that is a plain
// selection over one table is also planned keyed by its outer columns.
#include "jet/query/plan/plan_builder.h"

namespace jet::query::planning {

// A sub-select of this statement, planned on its own. A name in it that
// is none of its columns but is a column of the statement around it makes
// it correlated: that name is a parameter of the sub-select, given the
// column's value for each row; the columns come back in `outer`.
size_t PlanBuilder::plan_sub(const Expr& e, const std::vector<Leaf>& scope,
                             const std::vector<ParamDecl>& decls, std::vector<Bound>& outer) {
  auto sub = PlanBuilder(resolver_, depth_ + 1).build(*e.sub);
  std::vector<std::string> names;
  for (const auto& p : sub->params) {
    if (p.positional >= 0 || p.declared) continue;
    bool outer_declared = false;
    for (const auto& d : decls) outer_declared = outer_declared || same_param_name(d.name, p.name);
    if (outer_declared) continue;
    const size_t dot = p.name.find_first_of(".!");
    const std::string qual = dot == std::string::npos ? "" : p.name.substr(0, dot);
    const std::string col = dot == std::string::npos ? p.name : p.name.substr(dot + 1);
    const Leaf* found = nullptr;
    size_t at = 0;
    for (const auto& l : scope) {
      if (!qual.empty() && !names_equal(l.label, qual)) continue;
      for (size_t c = 0; c < l.columns.size(); ++c)
        if (names_equal(l.columns[c].name, col)) {
          if (found && found != &l)
            fail(ErrorCode::InvalidArgument, "the column name '" + col + "' in the sub-select at position " +
                                                 std::to_string(e.pos + 1) +
                                                 " is ambiguous; say which (table.column)");
          found = &l;
          at = c;
        }
    }
    if (!found) {
      // Not a column here: a column of a statement further out (an alias
      // two sub-selects up), or a parameter. Either way this statement
      // takes it as a parameter of its own, and passes it down by name.
      bool known = false;
      for (const auto& q : plan_->params)
        known = known || (q.positional < 0 && same_param_name(q.name, p.name));
      if (!known) plan_->params.push_back({p.name, -1, std::nullopt});
      continue;
    }
    Bound b;
    b.kind = Bound::Kind::Slot;
    b.index = found->offset + at;
    b.type = found->columns[at].type;
    b.pos = e.pos;
    outer.push_back(std::move(b));
    names.push_back(p.name);
  }
  if (e.kind != ExprKind::Exists && sub->fields.size() != 1)
    fail(ErrorCode::InvalidArgument,
         "the sub-select at position " + std::to_string(e.pos + 1) + " must give one column");
  plan_->sub_keyed.push_back(names.empty() ? Plan::KeyedSub{}
                                           : keyed_sub(*e.sub, names, e.kind == ExprKind::Exists));
  plan_->subplans.push_back(std::move(sub));
  plan_->sub_outer.push_back(std::move(names));
  return plan_->subplans.size() - 1;
}

std::string PlanBuilder::full_name(const Expr& e) {
  return e.qualifier.empty() ? e.name : e.qualifier + e.sep + e.name;
}

// Which of `outer` the expression names, if it is a column or parameter
// reference to one; -1 otherwise.
int PlanBuilder::outer_ref(const Expr& e, const std::vector<std::string>& outer) {
  if (e.kind != ExprKind::Column && e.kind != ExprKind::Param) return -1;
  if (e.kind == ExprKind::Param && e.param_index >= 0) return -1;
  const std::string n = full_name(e);
  for (size_t i = 0; i < outer.size(); ++i)
    if (same_param_name(outer[i], n)) return static_cast<int>(i);
  return -1;
}

// Whether the expression reads one of `outer`, or holds a sub-select
// (which might).
bool PlanBuilder::reads_outer(const Expr& e, const std::vector<std::string>& outer) {
  if (e.sub || outer_ref(e, outer) >= 0) return true;
  for (const auto& a : e.args)
    if (a && reads_outer(*a, outer)) return true;
  return false;
}

void PlanBuilder::conjuncts(const Expr& e, std::vector<const Expr*>& out) {
  if (e.kind == ExprKind::Binary && e.op == Op::And) {
    for (const auto& a : e.args) conjuncts(*a, out);
    return;
  }
  out.push_back(&e);
}

// The sub-select with its equalities on the outer columns taken out and
// their inner sides given as columns (and grouped by, when it groups), or
// nothing when it reads the outer columns any other way or is not a
// plain selection over one table.
// For EXISTS only whether rows come matters: its columns become one constant.
Plan::KeyedSub PlanBuilder::keyed_sub(const SelectStmt& sub, const std::vector<std::string>& outer,
                                      bool exists) {
  if (sub.from.size() != 1 || sub.from[0]->is_join || !sub.where || sub.has_top || sub.distinct ||
      sub.distinct_row || !sub.unions.empty() || sub.transform || sub.positional_count > 0 ||
      !resolver_.find_table(sub.from[0]->name))
    return {};
  const bool grouped = !sub.group_by.empty() || has_aggregate(sub);
  const bool any_row = exists && !grouped;
  if (!any_row)
    for (const auto& it : sub.items)
      if (it.star || reads_outer(*it.expr, outer)) return {};
  for (const auto& g : sub.group_by)
    if (reads_outer(*g, outer)) return {};
  for (const auto& o : sub.order_by)
    if (reads_outer(*o.expr, outer)) return {};
  if (sub.having && reads_outer(*sub.having, outer)) return {};
  std::vector<const Expr*> conj;
  conjuncts(*sub.where, conj);
  std::vector<const Expr*> keys(outer.size(), nullptr);
  ExprPtr rest;
  for (const Expr* c : conj) {
    if (c->kind == ExprKind::Binary && c->op == Op::Eq && c->args.size() == 2) {
      const Expr& a = *c->args[0];
      const Expr& b = *c->args[1];
      const int ia = outer_ref(a, outer), ib = outer_ref(b, outer);
      const Expr* inner = ia >= 0 && ib < 0 ? &b : ib >= 0 && ia < 0 ? &a : nullptr;
      const int which = ia >= 0 ? ia : ib;
      if (inner && inner->kind == ExprKind::Column && !keys[static_cast<size_t>(which)]) {
        keys[static_cast<size_t>(which)] = inner;
        continue;
      }
    }
    if (reads_outer(*c, outer)) return {};
    rest = conjoin(std::move(rest), c->clone());
  }
  for (const Expr* k : keys)
    if (!k) return {};
  SelectStmt d;
  d.params = sub.params;
  d.from.push_back(sub.from[0]->clone());
  d.where = std::move(rest);
  if (any_row) {
    SelectItem c;
    c.expr = std::make_unique<Expr>();
    c.expr->value = Value{ColumnType::Long, false, 1, 0, {}};
    d.items.push_back(std::move(c));
  }
  for (const auto& it : sub.items) {
    if (any_row) break;
    SelectItem c;
    c.expr = it.expr->clone();
    c.alias = it.alias;
    c.pos = it.pos;
    d.items.push_back(std::move(c));
  }
  for (const auto& g : sub.group_by) d.group_by.push_back(g->clone());
  d.having = sub.having ? sub.having->clone() : nullptr;
  if (!any_row)
    for (const auto& o : sub.order_by) d.order_by.push_back({o.expr->clone(), o.descending});
  for (size_t i = 0; i < keys.size(); ++i) {
    SelectItem c;
    c.expr = keys[i]->clone();
    c.alias = "\x01key" + std::to_string(i);
    c.pos = keys[i]->pos;
    d.items.push_back(std::move(c));
    if (grouped) d.group_by.push_back(keys[i]->clone());
  }
  try {
    auto plan = PlanBuilder(resolver_, depth_ + 1).build(d);
    for (const auto& p : plan->params)
      for (const auto& o : outer)
        if (same_param_name(p.name, o)) return {};
    return {plan, grouped && sub.group_by.empty()};
  } catch (const Error&) {
    return {};  // evaluated for each set of values, as written
  }
}

}  // namespace jet::query::planning
