// TRANSFORM ... PIVOT: planned as two grouped selects, the rows and the
// cells, and the columns the headings give.
#include "jet/query/plan/plan_builder.h"

namespace jet::query::planning {

std::shared_ptr<const Plan> PlanBuilder::build_crosstab(const SelectStmt& st) {
  const std::string at = " (position " + std::to_string(st.pos + 1) + ")";
  if (st.has_top || st.having)
    fail(ErrorCode::NotSupported, "a crosstab with TOP or HAVING" + at + " is not supported");
  if (!has_aggregate(*st.transform))
    fail(ErrorCode::InvalidArgument, "the TRANSFORM value" + at + " must be an aggregate");
  for (const auto& it : st.items)
    if (it.star)
      fail(ErrorCode::InvalidArgument,
           "'*' cannot be a crosstab's row heading (position " + std::to_string(it.pos + 1) + ")");
  auto plan = std::make_shared<Plan>();
  for (const auto& h : st.pivot_in) {
    if (h->kind != ExprKind::Literal || h->value.null)
      fail(ErrorCode::NotSupported, "a PIVOT ... IN heading that is not a constant (position " +
                                        std::to_string(h->pos + 1) + ") is not supported");
    plan->crosstab_headings.push_back(regional_text(h->value));
  }
  auto base = [&] {
    SelectStmt g;
    g.params = st.params;
    g.positional_count = st.positional_count;
    for (const auto& s : st.from) g.from.push_back(s->clone());
    if (st.where) g.where = st.where->clone();
    for (const auto& e : st.group_by) g.group_by.push_back(e->clone());
    return g;
  };
  auto item = [](const Expr& e, std::string alias) {
    SelectItem c;
    c.expr = e.clone();
    c.alias = std::move(alias);
    c.pos = e.pos;
    return c;
  };
  // The rows: the row headings (aggregates among them summarise the row),
  // then the GROUP BY values that find the row's cells; in its ORDER BY.
  SelectStmt rows = base();
  for (const auto& it : st.items) rows.items.push_back(item(*it.expr, it.alias));
  for (size_t i = 0; i < st.group_by.size(); ++i)
    rows.items.push_back(item(*st.group_by[i], "Key" + std::to_string(i)));
  for (const auto& o : st.order_by) rows.order_by.push_back({o.expr->clone(), o.descending});
  // The cells: the GROUP BY values, the pivot value, the cell's value.
  SelectStmt cells = base();
  for (size_t i = 0; i < st.group_by.size(); ++i)
    cells.items.push_back(item(*st.group_by[i], "Key" + std::to_string(i)));
  cells.items.push_back(item(*st.pivot, "Pivot"));
  cells.items.push_back(item(*st.transform, "Value"));
  cells.group_by.push_back(st.pivot->clone());
  plan->crosstab_rows = PlanBuilder(resolver_, depth_).build(rows);
  plan->crosstab_source = PlanBuilder(resolver_, depth_).build(cells);
  plan->shaped_by_data = plan->crosstab_rows->shaped_by_data || plan->crosstab_source->shaped_by_data;
  plan->crosstab_row_columns = st.items.size();
  plan->crosstab_keys = st.group_by.size();
  plan->crosstab_dynamic = st.pivot_in.empty();
  const auto& r = *plan->crosstab_rows;
  for (size_t i = 0; i < st.items.size(); ++i) plan->fields.push_back(r.fields[i]);
  for (const auto& h : plan->crosstab_headings)
    plan->fields.push_back({h, plan->crosstab_source->fields.back().type});
  plan->read_only_reason = "it is a crosstab";
  return plan;
}

}  // namespace jet::query::planning
