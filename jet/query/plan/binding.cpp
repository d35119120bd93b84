// The Binder: names resolved to slots of the row or to parameters, each
// expression typed, constant IN lists and LIKE patterns read once.
#include "jet/query/plan/plan_builder.h"

namespace jet::query::planning {

Bound Binder::bind(const Expr& e) {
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

// Plans the sub-select of `e` into b.index; a correlated one's outer
// columns are added to b's arguments.
void Binder::sub_select(const Expr& e, Bound& b) {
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
std::shared_ptr<const InList> Binder::in_list(const Bound& b) {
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
std::shared_ptr<const LikePattern> Binder::like_pattern(const Bound& p) {
  if (p.kind != Bound::Kind::Const || p.value.null) return nullptr;
  try {
    return std::make_shared<const LikePattern>(text_of(p.value));
  } catch (const Error&) {
    return nullptr;
  }
}

Bound Binder::call(const Expr& e) {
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
    fail(ErrorCode::InvalidArgument, std::string(f->name) + at + " takes " +
                                         (f->min_args == f->max_args ? std::to_string(f->min_args)
                                                                     : std::to_string(f->min_args) + " to " +
                                                                           std::to_string(f->max_args)) +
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

Bound Binder::positional(const Expr& e) {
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

Bound Binder::named(const std::string& name, size_t pos) {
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

Bound Binder::column(const Expr& e) {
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

ColumnType Binder::arith_type(Op op, ColumnType a, ColumnType b) {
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
  auto money = [&](ColumnType t) {
    return t == ColumnType::Currency || t == ColumnType::Single || integral(t);
  };
  if ((a == ColumnType::Currency || b == ColumnType::Currency) && money(a) && money(b))
    return ColumnType::Currency;
  if ((op == Op::Add || op == Op::Sub) && (a == ColumnType::DateTime || b == ColumnType::DateTime))
    return (op == Op::Sub && a == ColumnType::DateTime && b == ColumnType::DateTime) ? ColumnType::Double
                                                                                     : ColumnType::DateTime;
  return ColumnType::Double;
}

// A column or literal text against a column or literal number can never be
// compared: say so before any row is read.
void Binder::check_comparable(const Bound& a, const Bound& b, size_t pos) {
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

}  // namespace jet::query::planning
