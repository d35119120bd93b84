#include "jet/query/bound.h"

#include "jet/error.h"
#include "jet/query/value_ops.h"

namespace jet::query {
namespace {

const Value& ref(const Bound& e, const EvalContext& c, Value& tmp) {
  switch (e.kind) {
    case Bound::Kind::Const:
      return e.value;
    case Bound::Kind::Slot:
      return c.row[e.index];
    case Bound::Kind::Param:
      return (*c.params)[e.index];
    default:
      tmp = eval(e, c);
      return tmp;
  }
}

// Orders two non-NULL operands, reading a parameter's text as a number (or
// its number as text) when the other side calls for it.
std::weak_ordering compare_operands(const Bound& ea, const Value& a, const Bound& eb, const Value& b) {
  const bool ta = is_text_type(a.type), tb = is_text_type(b.type);
  if (ta != tb) {
    if (ea.kind == Bound::Kind::Param) return compare_values(coerce_param(a, b.type), b);
    if (eb.kind == Bound::Kind::Param) return compare_values(a, coerce_param(b, a.type));
  }
  return compare_values(a, b);
}

bool test(Op op, std::weak_ordering o) {
  switch (op) {
    case Op::Eq:
      return o == 0;
    case Op::Ne:
      return o != 0;
    case Op::Lt:
      return o < 0;
    case Op::Gt:
      return o > 0;
    case Op::Le:
      return o <= 0;
    case Op::Ge:
      return o >= 0;
    default:
      return false;
  }
}

// Three-valued truth: 0 false, 1 true, 2 NULL.
int truth(const Value& v) {
  return v.null ? 2 : is_true(v) ? 1 : 0;
}
Value from_truth(int t) {
  return t == 2 ? null_bool() : make_bool(t == 1);
}

}  // namespace

bool Bound::row_independent() const {
  if (kind == Kind::Slot) return false;
  for (const auto& a : args)
    if (!a.row_independent()) return false;
  return true;
}

Value coerce_param(const Value& v, ColumnType other) {
  if (v.null) return v;
  if (is_text_type(v.type) && is_numeric_type(other)) {
    Value n;
    if (!text_to_number(v.s, n))
      throw Error(
          ErrorCode::InvalidArgument, "",
          "type mismatch: the parameter value '" + v.s + "' is compared with a number but is not one");
    return n;
  }
  if (is_numeric_type(v.type) && is_text_type(other)) return Value{ColumnType::Text, false, 0, 0, text_of(v)};
  return v;
}

Value eval(const Bound& e, const EvalContext& c) {
  using K = Bound::Kind;
  switch (e.kind) {
    case K::Const:
      return e.value;
    case K::Slot:
      return c.row[e.index];
    case K::Param:
      return (*c.params)[e.index];
    case K::Compare: {
      Value ta, tb;
      const Value& a = ref(e.args[0], c, ta);
      const Value& b = ref(e.args[1], c, tb);
      if (a.null || b.null) return null_bool();
      return make_bool(test(e.op, compare_operands(e.args[0], a, e.args[1], b)));
    }
    case K::And: {
      const int l = truth(eval(e.args[0], c));
      if (l == 0) return make_bool(false);
      const int r = truth(eval(e.args[1], c));
      if (r == 0) return make_bool(false);
      return from_truth(l == 1 && r == 1 ? 1 : 2);
    }
    case K::Or: {
      const int l = truth(eval(e.args[0], c));
      if (l == 1) return make_bool(true);
      const int r = truth(eval(e.args[1], c));
      if (r == 1) return make_bool(true);
      return from_truth(l == 0 && r == 0 ? 0 : 2);
    }
    case K::Not: {
      const int t = truth(eval(e.args[0], c));
      return from_truth(t == 2 ? 2 : 1 - t);
    }
    case K::Neg: {
      Value v = eval(e.args[0], c);
      if (v.null) return v;
      switch (v.type) {
        case ColumnType::Boolean:
          v = Value{ColumnType::Long, false, v.i ? 1 : 0, 0, {}};
          break;
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long:
        case ColumnType::Currency:
          v.i = -v.i;
          break;
        case ColumnType::Single:
        case ColumnType::Double:
        case ColumnType::DateTime:
          v.d = -v.d;
          break;
        case ColumnType::Numeric:
          v = Value{ColumnType::Double, false, 0, -as_double(v), {}};
          break;
        default:
          throw Error(ErrorCode::InvalidArgument, "", "type mismatch: cannot negate a text");
      }
      if (v.type == ColumnType::Byte || v.type == ColumnType::Integer) v.type = ColumnType::Long;
      return v;
    }
    case K::Arith: {
      Value ta, tb;
      const Value& a = ref(e.args[0], c, ta);
      const Value& b = ref(e.args[1], c, tb);
      if (a.null || b.null) return Value::make_null(e.type);
      const int op = e.op == Op::Add ? '+' : e.op == Op::Sub ? '-' : e.op == Op::Mul ? '*' : '/';
      if (is_text_type(a.type) != is_text_type(b.type)) {
        if (e.args[0].kind == K::Param) return arithmetic(op, coerce_param(a, b.type), b);
        if (e.args[1].kind == K::Param) return arithmetic(op, a, coerce_param(b, a.type));
      }
      return arithmetic(op, a, b);
    }
    case K::Concat: {
      Value ta, tb;
      const Value& a = ref(e.args[0], c, ta);
      const Value& b = ref(e.args[1], c, tb);
      if (a.null && b.null) return Value::make_null(ColumnType::Text);
      return Value{ColumnType::Text, false, 0, 0, text_of(a) + text_of(b)};
    }
    case K::IsNull: {
      Value t;
      return make_bool(ref(e.args[0], c, t).null != e.negated);
    }
    case K::Like: {
      Value ta, tb;
      const Value& a = ref(e.args[0], c, ta);
      const Value& b = ref(e.args[1], c, tb);
      if (a.null || b.null) return null_bool();
      return make_bool(like_match(text_of(a), text_of(b)) != e.negated);
    }
    case K::In: {
      Value tx;
      const Value& x = ref(e.args[0], c, tx);
      if (x.null) return null_bool();
      bool saw_null = false;
      for (size_t i = 1; i < e.args.size(); ++i) {
        Value ti;
        const Value& item = ref(e.args[i], c, ti);
        if (item.null) {
          saw_null = true;
          continue;
        }
        if (compare_operands(e.args[0], x, e.args[i], item) == 0) return make_bool(!e.negated);
      }
      return saw_null ? null_bool() : make_bool(e.negated);
    }
    case K::Between: {
      Value tx, tl, th;
      const Value& x = ref(e.args[0], c, tx);
      const Value& lo = ref(e.args[1], c, tl);
      const Value& hi = ref(e.args[2], c, th);
      const int t1 = (x.null || lo.null) ? 2 : compare_operands(e.args[0], x, e.args[1], lo) >= 0 ? 1 : 0;
      const int t2 = (x.null || hi.null) ? 2 : compare_operands(e.args[0], x, e.args[2], hi) <= 0 ? 1 : 0;
      const int both = (t1 == 0 || t2 == 0) ? 0 : (t1 == 2 || t2 == 2) ? 2 : 1;
      return from_truth(e.negated && both != 2 ? 1 - both : both);
    }
  }
  return Value::make_null(ColumnType::Long);
}

bool holds(const Bound& e, const EvalContext& c) {
  if (e.kind == Bound::Kind::Compare) {
    Value ta, tb;
    const Value& a = ref(e.args[0], c, ta);
    const Value& b = ref(e.args[1], c, tb);
    if (a.null || b.null) return false;
    return test(e.op, compare_operands(e.args[0], a, e.args[1], b));
  }
  return truth(eval(e, c)) == 1;
}

}  // namespace jet::query
