// Saved select queries that are the only source are folded into the statement
// that reads them (so a query over one table stays updatable).
#include "jet/query/limits.h"
#include "jet/query/parser.h"
#include "jet/query/plan/plan_builder.h"

namespace jet::query::planning {

namespace {

struct InnerOutput {
  std::string name;
  const Expr* expr;
};

class Folder {
 public:
  Folder(const SelectStmt& inner, std::string label, const std::vector<ParamDecl>& outer_decls)
      : inner_(inner), label_(name_key(label)), decls_(outer_decls) {
    int counter = 0;
    for (const auto& it : inner.items) {
      if (it.star) {
        stars_.push_back(it.star_qualifier);
        continue;
      }
      outputs_.push_back({it.alias.empty() ? default_name(it.expr.get(), counter) : it.alias, it.expr.get()});
    }
  }

  ExprPtr subst(const Expr& e) const {
    if (e.kind == ExprKind::Column) return column(e);
    auto out = e.copy_node();
    for (const auto& a : e.args) out->args.push_back(a ? subst(*a) : nullptr);
    return out;
  }

  const SelectStmt& inner() const { return inner_; }
  bool refers_to_self(const std::string& qualifier) const {
    return qualifier.empty() || name_key(qualifier) == label_;
  }

 private:
  ExprPtr column(const Expr& e) const {
    const std::string full = e.qualifier.empty() ? e.name : e.qualifier + e.sep + e.name;
    for (const auto& d : decls_)
      if (same_param_name(d.name, full)) return param(e, full);
    if (refers_to_self(e.qualifier)) {
      for (const auto& o : outputs_)
        if (names_equal(o.name, e.name)) return o.expr->clone();
      if (!stars_.empty()) {
        auto c = std::make_unique<Expr>();
        c->kind = ExprKind::Column;
        c->pos = e.pos;
        c->qualifier = stars_.size() == 1 ? stars_[0] : "";
        c->name = e.name;
        return c;
      }
    }
    // A name the saved query does not give is a parameter, as in Jet.
    return param(e, full);
  }
  static ExprPtr param(const Expr& e, const std::string& name) {
    auto p = std::make_unique<Expr>();
    p->kind = ExprKind::Param;
    p->pos = e.pos;
    p->name = name;
    return p;
  }

  const SelectStmt& inner_;
  std::string label_;
  const std::vector<ParamDecl>& decls_;
  std::vector<InnerOutput> outputs_;
  std::vector<std::string> stars_;
};

SelectStmt fold(const SelectStmt& outer, const SelectStmt& inner, const std::string& label) {
  Folder f(inner, label, outer.params);
  SelectStmt m;
  m.params = inner.params;
  m.params.insert(m.params.end(), outer.params.begin(), outer.params.end());
  m.distinct = outer.distinct;
  m.positional_count = outer.positional_count;
  for (const auto& it : outer.items) {
    if (it.star) {
      if (!f.refers_to_self(it.star_qualifier))
        throw Error(ErrorCode::NotFound, "", "'" + it.star_qualifier + ".*' names no source of the statement",
                    -1, {.table = it.star_qualifier});
      for (const auto& in : inner.items) {
        SelectItem c;
        c.star = in.star;
        c.star_qualifier = in.star_qualifier;
        c.expr = in.expr ? in.expr->clone() : nullptr;
        c.alias = in.alias;
        c.pos = it.pos;
        m.items.push_back(std::move(c));
      }
      continue;
    }
    SelectItem c;
    c.pos = it.pos;
    c.expr = f.subst(*it.expr);
    c.alias = it.alias.empty() && it.expr->kind == ExprKind::Column ? it.expr->name : it.alias;
    m.items.push_back(std::move(c));
  }
  for (const auto& s : inner.from) m.from.push_back(s->clone());
  m.where =
      conjoin(inner.where ? inner.where->clone() : nullptr, outer.where ? f.subst(*outer.where) : nullptr);
  const auto& order = outer.order_by.empty() ? inner.order_by : outer.order_by;
  const bool from_outer = !outer.order_by.empty();
  for (const auto& o : order)
    m.order_by.push_back({from_outer ? f.subst(*o.expr) : o.expr->clone(), o.descending});
  return m;
}

}  // namespace

// When the statement reads one saved select query alone, returns the
// statement with that query folded in (kept in `store`).
const SelectStmt* PlanBuilder::fold_once(const SelectStmt& st, std::list<SelectStmt>& store) {
  if (st.from.size() != 1 || st.from[0]->is_join) return nullptr;
  // Only a plain selection over a plain selection folds.
  if (!st.group_by.empty() || st.having || st.has_top || !st.unions.empty() || st.transform ||
      has_aggregate(st))
    return nullptr;
  const Source& s = *st.from[0];
  if (s.derived || resolver_.find_table(s.name)) return nullptr;
  const SavedQuery* q = resolver_.find_query(s.name);
  if (!q || q->kind != QueryKind::Select) return nullptr;
  SelectStmt inner = parse_saved(*q);
  if (inner.distinct || inner.positional_count > 0) return nullptr;
  if (!inner.group_by.empty() || inner.having || inner.has_top || !inner.unions.empty() || inner.transform ||
      has_aggregate(inner))
    return nullptr;
  // DISTINCTROW over a join is kept by evaluating the query on its own.
  const bool inner_join = inner.from.size() > 1 || inner.from[0]->is_join;
  if (inner_join && (inner.distinct_row || st.distinct_row)) return nullptr;
  store.push_back(fold(st, inner, s.label()));
  return &store.back();
}

SelectStmt PlanBuilder::parse_saved(const SavedQuery& q) {
  if (!q.damaged.empty())
    throw Error(ErrorCode::Corrupt, "",
                "the saved query '" + q.name + "' is damaged: " + q.damaged + "; it is not run", -1,
                {.table = q.name});
  try {
    limits::check_statement(q.sql);
    SelectStmt st = parse_select(q.sql);
    // A query folded into the statement that reads it is not built on its
    // own: its conditions are counted here.
    check_condition(st.where.get(), "WHERE");
    check_condition(st.having.get(), "HAVING");
    return st;
  } catch (const Error& e) {
    throw Error(ErrorCode::NotSupported, "", "the saved query '" + q.name + "' cannot be run: " + e.detail(),
                -1, {.table = q.name});
  }
}

}  // namespace jet::query::planning
