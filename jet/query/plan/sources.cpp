// The sources (tables, saved queries, derived tables) and the join tree: join
// equalities picked out for hashing, conditions pushed to their sources.
#include <algorithm>

#include "jet/query/plan/plan_builder.h"

namespace jet::query::planning {

std::unique_ptr<JoinNode> PlanBuilder::add_source(const Source& s) {
  auto node = std::make_unique<JoinNode>();
  if (s.is_join) {
    node->is_leaf = false;
    auto l = add_source(*s.left);
    auto r = add_source(*s.right);
    if (s.join == JoinKind::Right) std::swap(l, r);
    node->left_outer = s.join != JoinKind::Inner;
    node->left = std::move(l);
    node->right = std::move(r);
    pending_on_.push_back({node.get(), s.on.get()});
    return node;
  }
  Leaf leaf;
  // A derived table without an alias can be named by no qualifier.
  leaf.label = s.derived && s.alias.empty() ? std::string(
                                                  "\x01"
                                                  "derived") +
                                                  std::to_string(s.pos)
                                            : s.label();
  for (const auto& other : plan_->leaves)
    if (names_equal(other.label, leaf.label))
      fail(ErrorCode::InvalidArgument,
           "the name '" + leaf.label + "' stands for two sources; give one an alias");
  if (s.derived) {
    leaf.derived = PlanBuilder(resolver_, depth_ + 1).build(*s.derived);
    leaf.columns = leaf.derived->fields;
    if (leaf.derived->crosstab_dynamic) leaf.columns = resolver_.crosstab_fields(leaf.derived);
    leaf.estimate = 1000;
  } else if (auto t = resolver_.find_table(s.name)) {
    leaf.table = t;
    for (const auto& c : t->columns) leaf.columns.push_back({c.name, c.type});
    leaf.estimate = t->row_count;
  } else if (const SavedQuery* q = resolver_.find_query(s.name)) {
    if (q->kind != QueryKind::Select && q->kind != QueryKind::Union && q->kind != QueryKind::Crosstab)
      fail(ErrorCode::NotSupported,
           "'" + q->name + "' is a " + kind_name(q->kind) +
               " query; only select, union and crosstab queries can be read as rows");
    try {
      leaf.derived = PlanBuilder(resolver_, depth_ + 1).build(parse_saved(*q));
    } catch (const Error& e) {
      // Positions in the message are in that query's text: say which.
      if (e.detail().rfind("the saved query", 0) == 0 || e.detail().rfind("in the saved query", 0) == 0)
        throw;
      throw Error(e.code(), "", "in the saved query '" + q->name + "': " + e.detail(), e.page(), e.facts());
    }
    leaf.columns = leaf.derived->fields;
    if (leaf.derived->crosstab_dynamic) leaf.columns = resolver_.crosstab_fields(leaf.derived);
    leaf.estimate = 1000;
  } else {
    throw Error(ErrorCode::NotFound, "", "there is no table or query named '" + s.name + "'", -1,
                {.table = s.name});
  }
  leaf.offset = plan_->width;
  plan_->width += leaf.columns.size();
  leaf.wanted.assign(leaf.columns.size(), false);
  node->leaf = plan_->leaves.size();
  node->leaves = {node->leaf};
  node->estimate = leaf.estimate;
  plan_->leaves.push_back(std::move(leaf));
  return node;
}

std::set<size_t> PlanBuilder::leaves_of(const Bound& b) const {
  std::set<size_t> out;
  b.for_each_slot([&](size_t slot) {
    for (size_t i = 0; i < plan_->leaves.size(); ++i) {
      const Leaf& l = plan_->leaves[i];
      if (slot >= l.offset && slot < l.offset + l.columns.size()) out.insert(i);
    }
  });
  return out;
}

bool PlanBuilder::within(const std::set<size_t>& s, const std::vector<size_t>& v) {
  for (size_t x : s)
    if (std::find(v.begin(), v.end(), x) == v.end()) return false;
  return true;
}

void PlanBuilder::collect(JoinNode& n) {
  if (n.is_leaf) return;
  collect(*n.left);
  collect(*n.right);
  n.leaves = n.left->leaves;
  n.leaves.insert(n.leaves.end(), n.right->leaves.begin(), n.right->leaves.end());
  n.estimate = std::max(n.left->estimate, n.right->estimate);
  if (n.left_outer) mark_nullable(*n.right);
}

void PlanBuilder::mark_nullable(const JoinNode& n) {
  for (size_t l : n.leaves) plan_->leaves[l].nullable = true;
}

void PlanBuilder::bind_joins(std::vector<std::unique_ptr<JoinNode>>& roots) {
  for (auto& r : roots) collect(*r);
  for (auto [node, on] : pending_on_) {
    std::vector<Bound> conj;
    split_and(binder_->bind(*on), conj);
    for (auto& c : conj) {
      const auto used = leaves_of(c);
      if (c.kind == Bound::Kind::Compare && c.op == Op::Eq) {
        const auto a = leaves_of(c.args[0]), b = leaves_of(c.args[1]);
        if (!a.empty() && !b.empty()) {
          if (within(a, node->left->leaves) && within(b, node->right->leaves)) {
            node->left_keys.push_back(c.args[0]);
            node->right_keys.push_back(c.args[1]);
            continue;
          }
          if (within(b, node->left->leaves) && within(a, node->right->leaves)) {
            node->left_keys.push_back(c.args[1]);
            node->right_keys.push_back(c.args[0]);
            continue;
          }
        }
      }
      // A condition on the inner side alone filters that side's rows
      // before they meet (for an outer join: only the optional side).
      const bool right_only = !used.empty() && within(used, node->right->leaves);
      const bool left_only = !used.empty() && within(used, node->left->leaves);
      // Only into a source that is the side itself or that no outer join
      // below makes optional.
      const size_t only = used.empty() ? 0 : *used.begin();
      const bool safe =
          used.size() == 1 && (!plan_->leaves[only].nullable || (right_only && node->right->is_leaf) ||
                               (left_only && node->left->is_leaf));
      if (safe && (right_only || (left_only && !node->left_outer))) {
        plan_->leaves[*used.begin()].filters.push_back(std::move(c));
        continue;
      }
      node->residual.push_back(std::move(c));
    }
  }
}

// The sources of a comma list joined into one tree: the rows of their
// cross product that pass the WHERE. Each next source is the first of
// those left that a WHERE equality ties to the sources joined so far,
// and those equalities become the join's keys (a hash join, as an INNER
// JOIN ... ON would be), so that a join written with commas reads each
// table once rather than every combination of rows. A source that no
// equality ties is joined with every row (the first one left).
std::unique_ptr<JoinNode> PlanBuilder::comma_joins(std::vector<std::unique_ptr<JoinNode>> roots,
                                                   std::vector<Bound>& conj) {
  std::unique_ptr<JoinNode> tree = std::move(roots[0]);
  roots.erase(roots.begin());
  // Which side of `c`, an equality, lies within `left`, the other within
  // `right`: 0 for args[0], 1 for args[1]; -1 when it does not join them.
  auto side = [&](const Bound& c, const JoinNode& left, const JoinNode& right) {
    if (c.kind != Bound::Kind::Compare || c.op != Op::Eq) return -1;
    // A text against a number is compared (and refused) row by row.
    if (is_text_type(c.args[0].type) != is_text_type(c.args[1].type)) return -1;
    const auto a = leaves_of(c.args[0]), b = leaves_of(c.args[1]);
    if (a.empty() || b.empty()) return -1;
    if (within(a, left.leaves) && within(b, right.leaves)) return 0;
    if (within(b, left.leaves) && within(a, right.leaves)) return 1;
    return -1;
  };
  while (!roots.empty()) {
    size_t next = 0;
    for (size_t i = 0; i < roots.size(); ++i) {
      const bool tied = std::any_of(conj.begin(), conj.end(),
                                    [&](const Bound& c) { return side(c, *tree, *roots[i]) >= 0; });
      if (tied) {
        next = i;
        break;
      }
    }
    auto j = std::make_unique<JoinNode>();
    j->is_leaf = false;
    j->right = std::move(roots[next]);
    roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(next));
    j->left = std::move(tree);
    j->leaves = j->left->leaves;
    j->leaves.insert(j->leaves.end(), j->right->leaves.begin(), j->right->leaves.end());
    j->estimate = std::max(j->left->estimate, j->right->estimate);
    for (size_t k = 0; k < conj.size();) {
      const int s = side(conj[k], *j->left, *j->right);
      if (s < 0) {
        ++k;
        continue;
      }
      j->left_keys.push_back(std::move(conj[k].args[static_cast<size_t>(s)]));
      j->right_keys.push_back(std::move(conj[k].args[static_cast<size_t>(1 - s)]));
      conj.erase(conj.begin() + static_cast<std::ptrdiff_t>(k));
    }
    tree = std::move(j);
  }
  return tree;
}

void PlanBuilder::place_where(Bound c) {
  const auto used = leaves_of(c);
  if (used.size() == 1 && !plan_->leaves[*used.begin()].nullable) {
    plan_->leaves[*used.begin()].filters.push_back(std::move(c));
    return;
  }
  plan_->where.push_back(std::move(c));
}

}  // namespace jet::query::planning
