// Turns a SelectStmt into a Plan: saved select queries that are the only
// source are folded into the statement (so a query over one table stays
// updatable), names are resolved, conditions are pushed to their sources and
// join equalities picked out for hashing.
#include <algorithm>
#include <functional>
#include <list>
#include <set>

#include "jet/error.h"
#include "jet/query/functions.h"
#include "jet/query/limits.h"
#include "jet/query/params.h"
#include "jet/query/parser.h"
#include "jet/query/plan.h"
#include "jet/query/value_ops.h"
#include "jet/schema/table_def.h"

namespace jet::query {
namespace {

constexpr int kMaxDepth = 16;  // saved queries over saved queries

[[noreturn]] void fail(ErrorCode code, const std::string& what) {
  throw Error(code, "", what);
}

// The name an output column gets when it has no alias.
std::string default_name(const Expr* e, int& counter) {
  if (e && e->kind == ExprKind::Column) return e->name;
  return "Expr" + std::to_string(1000 + counter++);
}

// ---- Folding a saved query into the statement that reads it -------------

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
        fail(ErrorCode::NotFound, "'" + it.star_qualifier + ".*' names no source of the statement");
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

// ---- Binding names -------------------------------------------------------

// Plans a sub-select for the binder: returns its position among the
// plan's sub-plans.
using SubPlanner =
    std::function<size_t(const Expr& e, const std::vector<Leaf>& scope, std::vector<Bound>& outer)>;

class Binder {
 public:
  Binder(Plan& plan, const std::vector<ParamDecl>& decls, int positional)
      : plan_(plan), decls_(decls), positional_count_(positional), scope_(&plan.leaves) {
    for (int i = 0; i < positional; ++i) plan_.params.push_back({"?", i, std::nullopt});
  }

  // The sources whose columns names resolve to (the joined row's by
  // default; a group's row or a union's output row). With `strict`, a name
  // that is no column there is an error rather than a parameter.
  void set_scope(const std::vector<Leaf>* scope, bool strict) {
    scope_ = scope;
    strict_ = strict;
  }
  void set_sub_planner(SubPlanner p) { sub_planner_ = std::move(p); }

  Bound bind(const Expr& e) {
    Bound b;
    b.pos = e.pos;
    switch (e.kind) {
      case ExprKind::Literal:
        b.kind = Bound::Kind::Const;
        b.value = e.value;
        b.type = e.value.type;
        return b;
      case ExprKind::Param:
        return e.param_index >= 0 ? positional(e) : named(e.name, e.pos);
      case ExprKind::Column:
        return column(e);
      case ExprKind::Unary:
        b.kind = e.op == Op::Not ? Bound::Kind::Not : Bound::Kind::Neg;
        b.args.push_back(bind(*e.args[0]));
        b.type = e.op == Op::Not ? ColumnType::Boolean : b.args[0].type;
        return b;
      case ExprKind::Binary: {
        // A chain's operands, each bound once, side by side: one level of
        // recursion for the whole chain.
        b.args.reserve(e.args.size());
        for (const auto& a : e.args) b.args.push_back(bind(*a));
        b.op = e.op;
        b.ops = e.ops;
        switch (e.op) {
          case Op::And:
            b.kind = Bound::Kind::And;
            b.type = ColumnType::Boolean;
            break;
          case Op::Or:
            b.kind = Bound::Kind::Or;
            b.type = ColumnType::Boolean;
            break;
          case Op::Concat:
            b.kind = Bound::Kind::Concat;
            b.type = ColumnType::Text;
            break;
          case Op::Mod:
          case Op::IntDiv:
            b.kind = Bound::Kind::Arith;
            b.type = ColumnType::Long;
            break;
          case Op::Pow:
            b.kind = Bound::Kind::Arith;
            b.type = ColumnType::Double;
            break;
          case Op::Xor:
          case Op::Eqv:
          case Op::Imp:
            b.kind = Bound::Kind::Logic;
            b.type = ColumnType::Boolean;
            break;
          case Op::Add:
          case Op::Sub:
          case Op::Mul:
          case Op::Div:
            b.kind = Bound::Kind::Arith;
            b.type = b.args[0].type;
            for (size_t i = 1; i < b.args.size(); ++i)
              b.type = arith_type(e.op_before(i), b.type, b.args[i].type);
            break;
          default:
            b.kind = Bound::Kind::Compare;
            b.type = ColumnType::Boolean;
            check_comparable(b.args[0], b.args[1], e.pos);
            break;
        }
        return b;
      }
      case ExprKind::IsNull:
      case ExprKind::Like:
      case ExprKind::In:
      case ExprKind::Between:
        b.kind = e.kind == ExprKind::IsNull ? Bound::Kind::IsNull
                 : e.kind == ExprKind::Like ? Bound::Kind::Like
                 : e.kind == ExprKind::In   ? Bound::Kind::In
                                            : Bound::Kind::Between;
        b.negated = e.negated;
        b.type = ColumnType::Boolean;
        for (const auto& a : e.args) b.args.push_back(bind(*a));
        if (e.kind == ExprKind::In && e.sub) {
          b.kind = Bound::Kind::InSub;
          sub_select(e, b);
          return b;
        }
        if (b.kind == Bound::Kind::In || b.kind == Bound::Kind::Between)
          for (size_t i = 1; i < b.args.size(); ++i) check_comparable(b.args[0], b.args[i], e.pos);
        if (b.kind == Bound::Kind::In) b.in_list = in_list(b);
        if (b.kind == Bound::Kind::Like) b.like = like_pattern(b.args[1]);
        return b;
      case ExprKind::Subquery:
        b.kind = Bound::Kind::SubValue;
        sub_select(e, b);
        b.type = plan_.subplans[b.index]->fields.empty() ? ColumnType::Long
                                                         : plan_.subplans[b.index]->fields[0].type;
        return b;
      case ExprKind::Exists:
        b.kind = Bound::Kind::Exists;
        b.negated = e.negated;
        b.type = ColumnType::Boolean;
        sub_select(e, b);
        return b;
      case ExprKind::Call:
        return call(e);
    }
    return b;
  }

 private:
  // Plans the sub-select of `e` into b.index; a correlated one's outer
  // columns are added to b's arguments.
  void sub_select(const Expr& e, Bound& b) {
    if (!sub_planner_)
      fail(ErrorCode::NotSupported,
           "a sub-select is not supported here (position " + std::to_string(e.pos + 1) + ")");
    std::vector<Bound> outer;
    b.index = sub_planner_(e, *scope_, outer);
    b.correlated = !outer.empty();
    for (auto& o : outer) b.args.push_back(std::move(o));
  }

  // The items of an IN list that are all constants, and all texts or all
  // numbers, by key; nullptr otherwise (they are compared one by one).
  static std::shared_ptr<const InList> in_list(const Bound& b) {
    auto list = std::make_shared<InList>();
    bool texts = false, numbers = false;
    for (size_t i = 1; i < b.args.size(); ++i) {
      const Bound& a = b.args[i];
      if (a.kind != Bound::Kind::Const) return nullptr;
      if (a.value.null) {
        list->has_null = true;
        continue;
      }
      texts = texts || is_text_type(a.value.type);
      numbers = numbers || is_numeric_type(a.value.type);
      if (!is_text_type(a.value.type) && !is_numeric_type(a.value.type)) return nullptr;
      list->keys.insert(equality_key(a.value));
    }
    if (texts && numbers) return nullptr;
    list->text = texts;
    return list;
  }

  // A constant LIKE pattern read once; a pattern that does not read is
  // refused when a row meets it, as one from a column is.
  static std::shared_ptr<const LikePattern> like_pattern(const Bound& p) {
    if (p.kind != Bound::Kind::Const || p.value.null) return nullptr;
    try {
      return std::make_shared<const LikePattern>(text_of(p.value));
    } catch (const Error&) {
      return nullptr;
    }
  }

  Bound call(const Expr& e) {
    const std::string at = " (position " + std::to_string(e.pos + 1) + ")";
    Aggregate agg;
    if (find_aggregate(e.name, agg))
      fail(ErrorCode::InvalidArgument, "the aggregate " + e.name + at +
                                           " cannot be used here: only in the select list, HAVING or ORDER "
                                           "BY, and not inside another aggregate");
    const Function* f = find_function(e.name);
    if (!f) fail(ErrorCode::NotSupported, "the function " + e.name + at + " is not supported");
    if (e.star) fail(ErrorCode::InvalidArgument, e.name + "(*)" + at + ": only Count takes *");
    const int n = static_cast<int>(e.args.size());
    if (n < f->min_args || n > f->max_args)
      fail(ErrorCode::InvalidArgument,
           std::string(f->name) + at + " takes " +
               (f->min_args == f->max_args
                    ? std::to_string(f->min_args)
                    : std::to_string(f->min_args) + " to " + std::to_string(f->max_args)) +
               " arguments, not " + std::to_string(n));
    Bound b;
    b.kind = Bound::Kind::Call;
    b.function = f;
    b.pos = e.pos;
    for (const auto& a : e.args) b.args.push_back(bind(*a));
    b.type = f->result;
    if (b.type == ColumnType::Unknown0D) {
      const size_t from = f->name == "IIf" ? 1 : f->name == "Switch" ? 1 : f->name == "Choose" ? 1 : 0;
      b.type = b.args.size() > from ? b.args[from].type : ColumnType::Double;
    }
    return b;
  }

  Bound positional(const Expr& e) {
    if (e.param_index >= positional_count_)
      fail(ErrorCode::NotSupported,
           "a '?' inside a sub-select is not supported (position " + std::to_string(e.pos + 1) + ")");
    Bound b;
    b.kind = Bound::Kind::Param;
    b.index = static_cast<size_t>(e.param_index);
    b.type = ColumnType::Text;
    b.pos = e.pos;
    return b;
  }

  Bound named(const std::string& name, size_t pos) {
    Bound b;
    b.kind = Bound::Kind::Param;
    b.pos = pos;
    std::optional<ColumnType> declared;
    for (const auto& d : decls_)
      if (same_param_name(d.name, name)) declared = d.type;
    size_t i = 0;
    for (; i < plan_.params.size(); ++i)
      if (plan_.params[i].positional < 0 && same_param_name(plan_.params[i].name, name)) break;
    if (i == plan_.params.size()) plan_.params.push_back({name, -1, declared});
    b.index = i;
    b.type = declared && *declared != ColumnType::Unknown0D ? *declared : ColumnType::Text;
    return b;
  }

  Bound column(const Expr& e) {
    const std::string full = e.qualifier.empty() ? e.name : e.qualifier + e.sep + e.name;
    for (const auto& d : decls_)
      if (same_param_name(d.name, full)) return named(full, e.pos);
    const Leaf* found = nullptr;
    size_t col = 0;
    for (const auto& leaf : *scope_) {
      if (!e.qualifier.empty() && !names_equal(leaf.label, e.qualifier)) continue;
      for (size_t i = 0; i < leaf.columns.size(); ++i) {
        if (!names_equal(leaf.columns[i].name, e.name)) continue;
        if (found && found != &leaf)
          fail(ErrorCode::InvalidArgument,
               "the column name '" + e.name +
                   "' is ambiguous: more than one source has it; say which (table.column)");
        found = &leaf;
        col = i;
      }
    }
    if (!found && strict_)
      fail(ErrorCode::InvalidArgument,
           "'" + full + "' (position " + std::to_string(e.pos + 1) + ") " + strict_what_);
    if (!found) return named(full, e.pos);  // a name that is no column is a parameter
    Bound b;
    b.kind = Bound::Kind::Slot;
    b.index = found->offset + col;
    b.type = found->columns[col].type;
    b.pos = e.pos;
    return b;
  }

  static ColumnType arith_type(Op op, ColumnType a, ColumnType b) {
    auto integral = [](ColumnType t) {
      return t == ColumnType::Byte || t == ColumnType::Integer || t == ColumnType::Long ||
             t == ColumnType::Boolean;
    };
    if (op == Op::Add && is_text_type(a) && is_text_type(b)) return ColumnType::Text;
    // A text otherwise is the number it reads as, a Double.
    if (is_text_type(a)) a = ColumnType::Double;
    if (is_text_type(b)) b = ColumnType::Double;
    if (op == Op::Div) return ColumnType::Double;
    if (integral(a) && integral(b)) return ColumnType::Long;
    auto money = [&](ColumnType t) { return t == ColumnType::Currency || t == ColumnType::Single || integral(t); };
    if ((a == ColumnType::Currency || b == ColumnType::Currency) && money(a) && money(b)) return ColumnType::Currency;
    if ((op == Op::Add || op == Op::Sub) && (a == ColumnType::DateTime || b == ColumnType::DateTime))
      return (op == Op::Sub && a == ColumnType::DateTime && b == ColumnType::DateTime) ? ColumnType::Double
                                                                                       : ColumnType::DateTime;
    return ColumnType::Double;
  }

  // A column or literal text against a column or literal number can never be
  // compared: say so before any row is read.
  static void check_comparable(const Bound& a, const Bound& b, size_t pos) {
    auto fixed = [](const Bound& x) {
      return x.kind == Bound::Kind::Slot || (x.kind == Bound::Kind::Const && !x.value.null);
    };
    if (!fixed(a) || !fixed(b)) return;
    const bool ta = is_text_type(a.type), tb = is_text_type(b.type);
    const bool na = is_numeric_type(a.type), nb = is_numeric_type(b.type);
    if ((ta && nb) || (na && tb))
      fail(ErrorCode::InvalidArgument, "type mismatch at position " + std::to_string(pos + 1) + ": " +
                                           (ta ? "a text" : "a number") + " compared with " +
                                           (tb ? "a text" : "a number"));
  }

  Plan& plan_;
  const std::vector<ParamDecl>& decls_;
  int positional_count_;
  const std::vector<Leaf>* scope_;
  bool strict_ = false;

 public:
  std::string strict_what_ = "is not a column here";

 private:
  SubPlanner sub_planner_;
};

// ---- Sources and joins ---------------------------------------------------

// The conjuncts of a condition; an AND's operands that are ANDs themselves
// (a chain joined to another) are split in turn.
void split_and(Bound b, std::vector<Bound>& out) {
  if (b.kind != Bound::Kind::And) {
    out.push_back(std::move(b));
    return;
  }
  for (auto& a : b.args) split_and(std::move(a), out);
}

class PlanBuilder {
 public:
  PlanBuilder(Resolver& r, int depth) : resolver_(r), depth_(depth) {}

  std::shared_ptr<const Plan> build(const SelectStmt& original, bool union_part = false) {
    if (depth_ > kMaxDepth)
      fail(ErrorCode::InvalidArgument, "saved queries refer to each other too deeply (a loop?)");
    auto plan = build_statement(original, union_part);
    if (plan->fields.size() > limits::kOutputColumns)
      limits::exceeded(std::to_string(plan->fields.size()) + " columns; a record set has at most 255");
    return plan;
  }

 private:
  // The ANDs and ORs of a WHERE or HAVING, each chain's operators counted
  // (a sub-select's are its own).
  static void count_logic(const Expr& e, size_t& ands, size_t& ors) {
    if (e.kind == ExprKind::Binary && (e.op == Op::And || e.op == Op::Or))
      (e.op == Op::And ? ands : ors) += e.args.size() - 1;
    for (const auto& a : e.args)
      if (a) count_logic(*a, ands, ors);
  }
  static void check_condition(const Expr* e, const char* clause) {
    if (!e) return;
    size_t ands = 0, ors = 0;
    count_logic(*e, ands, ors);
    if (ands > limits::kAnds)
      limits::exceeded(std::to_string(ands) + " ANDs in a " + clause + "; Jet takes at most 99");
    if (ors > limits::kOrs)
      limits::exceeded(std::to_string(ors) + " ORs in a " + clause +
                       "; at most 1,000 are taken (an IN list holds more)");
  }

  std::shared_ptr<const Plan> build_statement(const SelectStmt& original, bool union_part) {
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

 private:
  static bool has_aggregate(const Expr& e) {
    Aggregate a;
    if (e.kind == ExprKind::Call && find_aggregate(e.name, a)) return true;
    for (const auto& x : e.args)
      if (x && has_aggregate(*x)) return true;
    return false;
  }
  static bool has_aggregate(const SelectStmt& st) {
    for (const auto& it : st.items)
      if (it.expr && has_aggregate(*it.expr)) return true;
    if (st.having) return true;
    for (const auto& o : st.order_by)
      if (has_aggregate(*o.expr)) return true;
    return false;
  }

  // A sub-select of this statement, planned on its own. A name in it that
  // is none of its columns but is a column of the statement around it makes
  // it correlated: that name is a parameter of the sub-select, given the
  // column's value for each row; the columns come back in `outer`.
  size_t plan_sub(const Expr& e, const std::vector<Leaf>& scope, const std::vector<ParamDecl>& decls,
                  std::vector<Bound>& outer) {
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
              fail(ErrorCode::InvalidArgument,
                   "the column name '" + col + "' in the sub-select at position " +
                       std::to_string(e.pos + 1) + " is ambiguous; say which (table.column)");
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

  // ---- Correlated sub-selects evaluated once --------------------------------

  static std::string full_name(const Expr& e) {
    return e.qualifier.empty() ? e.name : e.qualifier + e.sep + e.name;
  }
  // Which of `outer` the expression names, if it is a column or parameter
  // reference to one; -1 otherwise.
  static int outer_ref(const Expr& e, const std::vector<std::string>& outer) {
    if (e.kind != ExprKind::Column && e.kind != ExprKind::Param) return -1;
    if (e.kind == ExprKind::Param && e.param_index >= 0) return -1;
    const std::string n = full_name(e);
    for (size_t i = 0; i < outer.size(); ++i)
      if (same_param_name(outer[i], n)) return static_cast<int>(i);
    return -1;
  }
  // Whether the expression reads one of `outer`, or holds a sub-select
  // (which might).
  static bool reads_outer(const Expr& e, const std::vector<std::string>& outer) {
    if (e.sub || outer_ref(e, outer) >= 0) return true;
    for (const auto& a : e.args)
      if (a && reads_outer(*a, outer)) return true;
    return false;
  }
  static void conjuncts(const Expr& e, std::vector<const Expr*>& out) {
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
  Plan::KeyedSub keyed_sub(const SelectStmt& sub, const std::vector<std::string>& outer, bool exists) {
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

  // ---- GROUP BY ----------------------------------------------------------

  // Two bound expressions that compute the same thing.
  static bool same_bound(const Bound& a, const Bound& b) {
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

  static ExprPtr group_ref(const std::string& name, size_t pos) {
    auto c = std::make_unique<Expr>();
    c->kind = ExprKind::Column;
    c->qualifier = kGroupLabel;
    c->name = name;
    c->pos = pos;
    return c;
  }

  // The expression with its group keys and aggregates turned into columns
  // of the group's row.
  ExprPtr over_group(const Expr& e) {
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

  static ColumnType aggregate_type(Aggregate k, ColumnType arg) {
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

  void grouping(const SelectStmt& st) {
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
  void distinct_row() {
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

  // ---- UNION ---------------------------------------------------------------

  std::shared_ptr<const Plan> build_union(const SelectStmt& st) {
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
    for (const auto& part : plan->union_parts) plan->shaped_by_data = plan->shaped_by_data || part->shaped_by_data;
    return plan;
  }

  // ---- TRANSFORM ... PIVOT -----------------------------------------------

  std::shared_ptr<const Plan> build_crosstab(const SelectStmt& st) {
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

  static constexpr const char* kGroupLabel = "\x01group";
  std::vector<Leaf> group_scope_;

  // When the statement reads one saved select query alone, returns the
  // statement with that query folded in (kept in `store`).
  const SelectStmt* fold_once(const SelectStmt& st, std::list<SelectStmt>& store) {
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
    if (!inner.group_by.empty() || inner.having || inner.has_top || !inner.unions.empty() ||
        inner.transform || has_aggregate(inner))
      return nullptr;
    // DISTINCTROW over a join is kept by evaluating the query on its own.
    const bool inner_join = inner.from.size() > 1 || inner.from[0]->is_join;
    if (inner_join && (inner.distinct_row || st.distinct_row)) return nullptr;
    store.push_back(fold(st, inner, s.label()));
    return &store.back();
  }

  static SelectStmt parse_saved(const SavedQuery& q) {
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
      throw Error(ErrorCode::NotSupported, "",
                  "the saved query '" + q.name + "' cannot be run: " + e.detail(), -1, {.table = q.name});
    }
  }

  std::unique_ptr<JoinNode> add_source(const Source& s) {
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
    leaf.label = s.derived && s.alias.empty() ? std::string("\x01" "derived") + std::to_string(s.pos) : s.label();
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

  std::set<size_t> leaves_of(const Bound& b) const {
    std::set<size_t> out;
    b.for_each_slot([&](size_t slot) {
      for (size_t i = 0; i < plan_->leaves.size(); ++i) {
        const Leaf& l = plan_->leaves[i];
        if (slot >= l.offset && slot < l.offset + l.columns.size()) out.insert(i);
      }
    });
    return out;
  }

  static bool within(const std::set<size_t>& s, const std::vector<size_t>& v) {
    for (size_t x : s)
      if (std::find(v.begin(), v.end(), x) == v.end()) return false;
    return true;
  }

  void collect(JoinNode& n) {
    if (n.is_leaf) return;
    collect(*n.left);
    collect(*n.right);
    n.leaves = n.left->leaves;
    n.leaves.insert(n.leaves.end(), n.right->leaves.begin(), n.right->leaves.end());
    n.estimate = std::max(n.left->estimate, n.right->estimate);
    if (n.left_outer) mark_nullable(*n.right);
  }
  void mark_nullable(const JoinNode& n) {
    for (size_t l : n.leaves) plan_->leaves[l].nullable = true;
  }

  void bind_joins(std::vector<std::unique_ptr<JoinNode>>& roots) {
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
  std::unique_ptr<JoinNode> comma_joins(std::vector<std::unique_ptr<JoinNode>> roots, std::vector<Bound>& conj) {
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

  void place_where(Bound c) {
    const auto used = leaves_of(c);
    if (used.size() == 1 && !plan_->leaves[*used.begin()].nullable) {
      plan_->leaves[*used.begin()].filters.push_back(std::move(c));
      return;
    }
    plan_->where.push_back(std::move(c));
  }

  void outputs(const SelectStmt& st) {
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
          fail(ErrorCode::NotFound, "'" + it.star_qualifier + ".*' names no source of the statement");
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

  const std::string& label_of(size_t slot) const {
    for (const auto& l : plan_->leaves)
      if (slot >= l.offset && slot < l.offset + l.columns.size()) return l.label;
    return plan_->leaves.front().label;
  }

  void want(const Bound& b) {
    b.for_each_slot([&](size_t slot) {
      for (auto& l : plan_->leaves)
        if (slot >= l.offset && slot < l.offset + l.columns.size()) l.wanted[slot - l.offset] = true;
    });
  }

  void node_slots(JoinNode& n) {
    if (!n.is_leaf) {
      node_slots(*n.left);
      node_slots(*n.right);
      for (const auto& k : n.left_keys) want(k);
      for (const auto& k : n.right_keys) want(k);
      for (const auto& r : n.residual) want(r);
    }
  }
  void fill_slots(JoinNode& n) {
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

  static bool reads_sub(const Bound& b) {
    if (b.kind == Bound::Kind::SubValue || b.kind == Bound::Kind::Exists || b.kind == Bound::Kind::InSub)
      return true;
    for (const auto& a : b.args)
      if (reads_sub(a)) return true;
    return false;
  }

  void finish() {
    Plan& p = *plan_;
    for (const auto& l : p.leaves)
      if (l.derived && (l.derived->crosstab_dynamic || l.derived->shaped_by_data)) p.shaped_by_data = true;
    for (const auto& sp : p.subplans) p.shaped_by_data = p.shaped_by_data || sp->shaped_by_data;
    // A record set computes the outputs of an updatable result when a row
    // becomes current, without the sub-selects: those are computed here.
    bool outputs_read_subs = false;
    for (const auto& o : p.outputs) outputs_read_subs = outputs_read_subs || reads_sub(o);
    p.updatable =
        p.leaves.size() == 1 && p.leaves[0].table && !p.distinct && !p.grouped && !outputs_read_subs;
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

  Resolver& resolver_;
  int depth_;
  Plan* plan_ = nullptr;
  Binder* binder_ = nullptr;
  std::vector<std::pair<JoinNode*, const Expr*>> pending_on_;
};

}  // namespace

std::vector<Field> Resolver::crosstab_fields(const std::shared_ptr<const Plan>&) {
  fail(ErrorCode::NotSupported,
       "reading a crosstab whose PIVOT has no IN (...) list as a source is not supported here");
}

std::shared_ptr<const Plan> plan_select(const SelectStmt& stmt, Resolver& resolver) {
  return PlanBuilder(resolver, 0).build(stmt);
}

}  // namespace jet::query
