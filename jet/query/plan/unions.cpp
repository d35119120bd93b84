// UNION: each part planned on its own, the ORDER BY over the output columns.
#include "jet/query/plan/plan_builder.h"

namespace jet::query::planning {

std::shared_ptr<const Plan> PlanBuilder::build_union(const SelectStmt& st) {
  auto plan = std::make_shared<Plan>();
  plan->union_parts.push_back(PlanBuilder(resolver_, depth_).build(st, true));
  for (const auto& part : st.unions) {
    plan->union_all.push_back(part.all);
    plan->union_parts.push_back(PlanBuilder(resolver_, depth_ + 1).build(*part.stmt));
  }
  const auto& first = *plan->union_parts[0];
  for (size_t i = 1; i < plan->union_parts.size(); ++i)
    if (plan->union_parts[i]->fields.size() != first.fields.size())
      fail(ErrorCode::InvalidArgument, "the parts of the UNION give different numbers of columns (" +
                                           std::to_string(first.fields.size()) + " and " +
                                           std::to_string(plan->union_parts[i]->fields.size()) + ")");
  plan->fields = first.fields;
  // ORDER BY reads the output columns by their names.
  Leaf out;
  for (const auto& f : first.fields) out.columns.push_back(f);
  plan->leaves.push_back(out);
  plan->width = out.columns.size();
  Binder binder(*plan, st.params, 0);
  binder.set_scope(&plan->leaves, true);
  binder.strict_what_ = "is not a column of the union (its ORDER BY names the output columns)";
  for (size_t i = 0; i < st.order_by.size(); ++i) {
    // "t.col" in a union's ORDER BY names the output column col.
    auto unq = st.order_by[i].expr->clone();
    if (unq->kind == ExprKind::Column) unq->qualifier.clear();
    plan->order.push_back(binder.bind(*unq));
    plan->descending.push_back(st.order_by[i].descending);
  }
  plan->leaves.clear();
  plan->params.clear();  // each part takes its own
  plan->read_only_reason = "it is a union";
  for (const auto& part : plan->union_parts)
    plan->shaped_by_data = plan->shaped_by_data || part->shaped_by_data;
  return plan;
}

}  // namespace jet::query::planning
