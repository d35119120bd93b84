// The output columns (stars expanded, clashing names told apart), and the
// slots each source and join reads; whether the result is updatable.
#include <algorithm>

#include "jet/query/plan/plan_builder.h"

namespace jet::query::planning {

void PlanBuilder::outputs(const SelectStmt& st) {
  int counter = 0;
  std::vector<bool> named;  // given by an alias
  for (const auto& it : st.items) {
    if (it.star) {
      std::vector<size_t> chosen;
      for (size_t i = 0; i < plan_->leaves.size(); ++i)
        if (it.star_qualifier.empty() || names_equal(plan_->leaves[i].label, it.star_qualifier))
          chosen.push_back(i);
      if (plan_->leaves.empty())
        fail(ErrorCode::InvalidArgument, "'*' (position " + std::to_string(it.pos + 1) + ") needs a FROM");
      if (chosen.empty())
        throw Error(ErrorCode::NotFound, "", "'" + it.star_qualifier + ".*' names no source of the statement",
                    -1, {.table = it.star_qualifier});
      for (size_t li : chosen) {
        const Leaf& leaf = plan_->leaves[li];
        for (size_t c = 0; c < leaf.columns.size(); ++c) {
          Bound b;
          b.kind = Bound::Kind::Slot;
          b.index = leaf.offset + c;
          b.type = leaf.columns[c].type;
          plan_->outputs.push_back(std::move(b));
          plan_->fields.push_back({leaf.columns[c].name, leaf.columns[c].type});
          named.push_back(false);
        }
      }
      continue;
    }
    Bound b = binder_->bind(*it.expr);
    plan_->fields.push_back({it.alias.empty() ? default_name(it.expr.get(), counter) : it.alias, b.type});
    plan_->outputs.push_back(std::move(b));
    named.push_back(!it.alias.empty());
  }
  // Two columns of the same name from different sources are told apart as
  // Jet does: "table.column".
  std::vector<std::string> renamed(plan_->fields.size());
  for (size_t i = 0; i < plan_->fields.size(); ++i) {
    if (named[i] || plan_->outputs[i].kind != Bound::Kind::Slot) continue;
    bool twice = false;
    for (size_t j = 0; j < plan_->fields.size(); ++j)
      twice = twice || (j != i && names_equal(plan_->fields[j].name, plan_->fields[i].name));
    if (twice) renamed[i] = label_of(plan_->outputs[i].index) + "." + plan_->fields[i].name;
  }
  for (size_t i = 0; i < renamed.size(); ++i)
    if (!renamed[i].empty()) plan_->fields[i].name = renamed[i];
}

const std::string& PlanBuilder::label_of(size_t slot) const {
  for (const auto& l : plan_->leaves)
    if (slot >= l.offset && slot < l.offset + l.columns.size()) return l.label;
  return plan_->leaves.front().label;
}

void PlanBuilder::want(const Bound& b) {
  b.for_each_slot([&](size_t slot) {
    for (auto& l : plan_->leaves)
      if (slot >= l.offset && slot < l.offset + l.columns.size()) l.wanted[slot - l.offset] = true;
  });
}

void PlanBuilder::node_slots(JoinNode& n) {
  if (!n.is_leaf) {
    node_slots(*n.left);
    node_slots(*n.right);
    for (const auto& k : n.left_keys) want(k);
    for (const auto& k : n.right_keys) want(k);
    for (const auto& r : n.residual) want(r);
  }
}

void PlanBuilder::fill_slots(JoinNode& n) {
  n.slots.clear();
  for (size_t li : n.leaves) {
    const Leaf& l = plan_->leaves[li];
    for (size_t c = 0; c < l.columns.size(); ++c)
      if (l.wanted[c]) n.slots.push_back(l.offset + c);
  }
  if (!n.is_leaf) {
    fill_slots(*n.left);
    fill_slots(*n.right);
  }
}

bool PlanBuilder::reads_sub(const Bound& b) {
  if (b.kind == Bound::Kind::SubValue || b.kind == Bound::Kind::Exists || b.kind == Bound::Kind::InSub)
    return true;
  for (const auto& a : b.args)
    if (reads_sub(a)) return true;
  return false;
}

void PlanBuilder::finish() {
  Plan& p = *plan_;
  for (const auto& l : p.leaves)
    if (l.derived && (l.derived->crosstab_dynamic || l.derived->shaped_by_data)) p.shaped_by_data = true;
  for (const auto& sp : p.subplans) p.shaped_by_data = p.shaped_by_data || sp->shaped_by_data;
  // A record set computes the outputs of an updatable result when a row
  // becomes current, without the sub-selects: those are computed here.
  bool outputs_read_subs = false;
  for (const auto& o : p.outputs) outputs_read_subs = outputs_read_subs || reads_sub(o);
  p.updatable = p.leaves.size() == 1 && p.leaves[0].table && !p.distinct && !p.grouped && !outputs_read_subs;
  if (!p.updatable)
    p.read_only_reason = p.distinct            ? "its rows are DISTINCT combinations"
                         : p.grouped           ? "its rows are groups"
                         : outputs_read_subs   ? "its columns are computed by sub-selects"
                         : p.leaves.size() > 1 ? "it joins several sources"
                         : p.leaves.empty()    ? "it reads no table"
                                               : "its rows come from a saved query evaluated on its own";
  if (p.root) node_slots(*p.root);
  for (auto& l : p.leaves) {
    l.filter_slots.clear();
    for (const auto& f : l.filters) {
      want(f);
      std::vector<size_t> slots;
      f.for_each_slot([&](size_t s) {
        if (std::find(slots.begin(), slots.end(), s) == slots.end()) slots.push_back(s);
      });
      l.filter_slots.push_back(std::move(slots));
    }
  }
  for (const auto& w : p.where) want(w);
  for (size_t s : p.distinct_row_slots)
    for (auto& l : p.leaves)
      if (s >= l.offset && s < l.offset + l.columns.size()) l.wanted[s - l.offset] = true;
  if (p.grouped) {
    for (const auto& k : p.group_keys) want(k);
    for (const auto& a : p.aggregates)
      if (!a.star) want(a.arg);
  } else {
    for (const auto& o : p.order) want(o);
  }
  if (p.updatable) {
    // The outputs are read when a row becomes current, not now.
    p.output_wanted.assign(p.leaves[0].columns.size(), false);
    for (const auto& o : p.outputs) o.for_each_slot([&](size_t s) { p.output_wanted[s] = true; });
    p.value_wanted = p.leaves[0].wanted;
    for (size_t c = 0; c < p.output_wanted.size(); ++c)
      if (p.output_wanted[c]) p.value_wanted[c] = true;
    p.outputs_are_row = p.outputs.size() == p.leaves[0].columns.size();
    for (size_t i = 0; i < p.outputs.size() && p.outputs_are_row; ++i)
      p.outputs_are_row = p.outputs[i].kind == Bound::Kind::Slot && p.outputs[i].index == i;
    const std::vector<Bound>& filters = p.leaves[0].filters;
    std::vector<bool> read(p.leaves[0].columns.size(), false);
    for (const auto& f : filters)
      f.for_each_slot([&](size_t s) {
        if (s < read.size() && !read[s]) p.filter_columns.push_back(s), read[s] = true;
      });
    for (size_t k = 0; k < filters.size(); ++k) {
      const Bound& f = filters[k];
      if (f.kind != Bound::Kind::Compare || f.op != Op::Eq) continue;
      if (f.args[0].kind == Bound::Kind::Slot && f.args[1].row_independent())
        p.equalities.push_back({f.args[0].index, f.args[1], k});
      else if (f.args[1].kind == Bound::Kind::Slot && f.args[0].row_independent())
        p.equalities.push_back({f.args[1].index, f.args[0], k});
    }
  } else if (!p.grouped) {
    for (const auto& o : p.outputs) want(o);
  }
  if (p.root) fill_slots(*p.root);
}

}  // namespace jet::query::planning
