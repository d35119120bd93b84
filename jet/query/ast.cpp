#include "jet/query/ast.h"

namespace jet::query {

ExprPtr Expr::copy_node() const {
  auto e = std::make_unique<Expr>();
  e->kind = kind;
  e->pos = pos;
  e->value = value;
  e->qualifier = qualifier;
  e->name = name;
  e->param_index = param_index;
  e->op = op;
  e->ops = ops;
  e->negated = negated;
  e->star = star;
  e->sep = sep;
  e->sub = sub;
  return e;
}

ExprPtr Expr::clone() const {
  auto e = copy_node();
  for (const auto& a : args) e->args.push_back(a ? a->clone() : nullptr);
  return e;
}

SourcePtr Source::clone() const {
  auto s = std::make_unique<Source>();
  s->is_join = is_join;
  s->name = name;
  s->alias = alias;
  s->derived = derived;
  s->join = join;
  s->pos = pos;
  if (left) s->left = left->clone();
  if (right) s->right = right->clone();
  if (on) s->on = on->clone();
  return s;
}

}  // namespace jet::query
