#include "jet/query/bound.h"

#include <algorithm>
#include <cmath>

#include "jet/error.h"
#include "jet/query/functions.h"
#include "jet/query/limits.h"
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
std::weak_ordering compare_operands(const Bound& ea, const Value& a, const Bound& eb, const Value& b,
                                    SortOrder order) {
  const bool ta = is_text_type(a.type), tb = is_text_type(b.type);
  if (ta != tb) {
    if (ea.kind == Bound::Kind::Param) return compare_values(coerce_param(a, b.type), b, order);
    if (eb.kind == Bound::Kind::Param) return compare_values(a, coerce_param(b, a.type), order);
  }
  return compare_values(a, b, order);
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

[[noreturn]] void invalid(const std::string& what) {
  throw Error(ErrorCode::InvalidArgument, "", what);
}

// A number rounded to a whole one as Mod and \ take their operands
// (halves to even).
int64_t whole_operand(const Value& v, const char* op) {
  Value n = v;
  if (is_text_type(v.type) && !text_to_number(v.s, n))
    invalid(std::string("type mismatch: a text given to ") + op);
  if (!is_numeric_type(n.type)) invalid(std::string("type mismatch: ") + op + " takes numbers");
  const double r = std::nearbyint(as_double(n));
  if (!(std::fabs(r) <= 9.2e18)) invalid(std::string("overflow in ") + op);
  return static_cast<int64_t>(r);
}

Value integral_result(int64_t r) {
  if (r >= INT32_MIN && r <= INT32_MAX) return Value{ColumnType::Long, false, r, 0, {}};
  return Value{ColumnType::Double, false, 0, static_cast<double>(r), {}};
}

// Mod, \ and ^ on two non-NULL operands.
Value more_arithmetic(Op op, const Value& a, const Value& b) {
  if (op == Op::Pow) {
    Value x = a, y = b;
    if (is_text_type(a.type) && !text_to_number(a.s, x)) invalid("type mismatch: a text given to ^");
    if (is_text_type(b.type) && !text_to_number(b.s, y)) invalid("type mismatch: a text given to ^");
    if (!is_numeric_type(x.type) || !is_numeric_type(y.type)) invalid("type mismatch: ^ takes numbers");
    const double r = std::pow(as_double(x), as_double(y));
    if (!std::isfinite(r)) invalid("invalid argument or overflow in ^");
    return Value{ColumnType::Double, false, 0, r, {}};
  }
  const char* name = op == Op::Mod ? "Mod" : "\\";
  const int64_t x = whole_operand(a, name), y = whole_operand(b, name);
  if (y == 0) invalid("division by zero");
  return integral_result(op == Op::Mod ? x % y : x / y);
}

Value call(const Bound& e, const EvalContext& c) {
  const Function& f = *e.function;
  if (f.lazy) {
    const std::string_view n = f.name;
    if (n == "IIf") return holds(e.args[0], c) ? eval(e.args[1], c) : eval(e.args[2], c);
    if (n == "Nz") {
      Value v = eval(e.args[0], c);
      if (!v.null) return v;
      // Without a value for NULL, a query's Nz gives the empty text.
      return e.args.size() > 1 ? eval(e.args[1], c) : Value{ColumnType::Text, false, 0, 0, {}};
    }
    if (n == "Switch") {
      if (e.args.size() % 2 != 0) invalid("Switch takes pairs of a condition and a value");
      for (size_t i = 0; i + 1 < e.args.size(); i += 2)
        if (holds(e.args[i], c)) return eval(e.args[i + 1], c);
      return Value::make_null(e.type);
    }
    if (n == "Choose") {
      const Value i = eval(e.args[0], c);
      if (i.null) return Value::make_null(e.type);
      const int64_t k = whole_operand(i, "Choose");
      if (k < 1 || static_cast<size_t>(k) >= e.args.size()) return Value::make_null(e.type);
      return eval(e.args[static_cast<size_t>(k)], c);
    }
    invalid("internal: unknown lazy function " + std::string(n));
  }
  Value small[4];
  std::vector<Value> many;
  Value* args = small;
  if (e.args.size() > 4) {
    many.resize(e.args.size());
    args = many.data();
  }
  for (size_t i = 0; i < e.args.size(); ++i) {
    args[i] = eval(e.args[i], c);
    if (args[i].null && f.nulls == NullRule::Propagate) return Value::make_null(e.type);
    if (args[i].null && f.nulls == NullRule::Refused)
      invalid("invalid use of Null: " + std::string(f.name) + " of a NULL value (position " +
              std::to_string(e.pos + 1) + ")");
  }
  const std::span<const Value> values(args, e.args.size());
  // StrComp compares texts, in the database's order.
  if (f.impl == strcomp_impl()) return strcomp(values, c.order);
  return f.impl(values);
}

// The rows of the sub-select of `e`; a correlated one for the current
// values of the outer columns in e.args[first..].
const SubResult& sub_result(const Bound& e, const EvalContext& c, size_t first) {
  if (!e.correlated) return (*c.subs)[e.index];
  std::vector<Value> outer;
  for (size_t i = first; i < e.args.size(); ++i) outer.push_back(eval(e.args[i], c));
  return c.correlated->correlated(e.index, outer);
}

// Xor, Eqv, Imp of two three-valued truths.
int logic(Op op, int l, int r) {
  if (op == Op::Imp) {  // (Not l) Or r
    if (l == 0 || r == 1) return 1;
    return l == 1 && r == 0 ? 0 : 2;
  }
  if (l == 2 || r == 2) return 2;
  return (op == Op::Xor ? l != r : l == r) ? 1 : 0;
}

// One step of arithmetic on two non-NULL operands; a parameter's text
// against a number (or its number against a text) is read as the other
// side's kind.
Value arith_step(Op op, const Value& a, bool a_param, const Value& b, bool b_param) {
  if (op == Op::Mod || op == Op::IntDiv || op == Op::Pow) return more_arithmetic(op, a, b);
  const int o = op == Op::Add ? '+' : op == Op::Sub ? '-' : op == Op::Mul ? '*' : '/';
  if (is_text_type(a.type) != is_text_type(b.type)) {
    if (a_param) return arithmetic(o, coerce_param(a, b.type), b);
    if (b_param) return arithmetic(o, a, coerce_param(b, a.type));
  }
  Value r = arithmetic(o, a, b);
  if (r.type == ColumnType::Text) limits::check_text_size(r.s);
  return r;
}

// a op b op c ...: left to right. Every operand is evaluated, as each
// step of the nested form would; a NULL makes the rest NULL.
Value arith_chain(const Bound& e, const EvalContext& c) {
  using K = Bound::Kind;
  Value ta, tb;
  const Value& a = ref(e.args[0], c, ta);
  const Value& b = ref(e.args[1], c, tb);
  bool null = a.null || b.null;
  Value acc;
  if (!null) acc = arith_step(e.op_before(1), a, e.args[0].kind == K::Param, b, e.args[1].kind == K::Param);
  for (size_t i = 2; i < e.args.size(); ++i) {
    Value tn;
    const Value& n = ref(e.args[i], c, tn);
    null = null || n.null;
    if (!null) acc = arith_step(e.op_before(i), acc, false, n, e.args[i].kind == K::Param);
  }
  return null ? Value::make_null(e.type) : acc;
}

// a & b & c ...: the texts of the operands; NULL only while every operand
// so far is NULL, as each step of the nested form gives.
Value concat_chain(const Bound& e, const EvalContext& c) {
  Value acc{ColumnType::Text, false, 0, 0, {}};
  bool all_null = true;
  for (const auto& x : e.args) {
    Value t;
    const Value& v = ref(x, c, t);
    all_null = all_null && v.null;
    if (v.null) continue;
    if (is_text_type(v.type))
      acc.s += v.s;
    else
      acc.s += regional_text(v);
    limits::check_text_size(acc.s);
  }
  return all_null ? Value::make_null(ColumnType::Text) : acc;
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
      return make_bool(test(e.op, compare_operands(e.args[0], a, e.args[1], b, c.order)));
    }
    case K::And: {  // false as soon as an operand is; else NULL if one was
      int t = 1;
      for (const auto& x : e.args) {
        const int r = truth(eval(x, c));
        if (r == 0) return make_bool(false);
        if (r == 2) t = 2;
      }
      return from_truth(t);
    }
    case K::Or: {
      int t = 0;
      for (const auto& x : e.args) {
        const int r = truth(eval(x, c));
        if (r == 1) return make_bool(true);
        if (r == 2) t = 2;
      }
      return from_truth(t);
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
          if (v.i == INT64_MIN) invalid("overflow: the result is beyond the Currency range");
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
    case K::Arith:
      return arith_chain(e, c);
    case K::Concat:
      return concat_chain(e, c);
    case K::Logic: {
      int l = truth(eval(e.args[0], c));
      for (size_t i = 1; i < e.args.size(); ++i) l = logic(e.op, l, truth(eval(e.args[i], c)));
      return from_truth(l);
    }
    case K::Call:
      return call(e, c);
    case K::SubValue: {
      const SubResult& s = sub_result(e, c, 0);
      if (s.values.empty()) return Value::make_null(e.type);
      if (s.values.size() > 1)
        invalid("a sub-select used as a value (position " + std::to_string(e.pos + 1) +
                ") gave more than one row");
      return s.values[0];
    }
    case K::Exists:
      return make_bool(!sub_result(e, c, 0).values.empty() != e.negated);
    case K::InSub: {
      Value tx;
      const Value& x = ref(e.args[0], c, tx);
      if (x.null) return null_bool();
      const SubResult& s = sub_result(e, c, 1);
      if (std::binary_search(s.keys.begin(), s.keys.end(), equality_key(x))) return make_bool(!e.negated);
      return s.has_null ? null_bool() : make_bool(e.negated);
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
      if (e.like) return make_bool(e.like->matches(text_of(a), c.order) != e.negated);
      return make_bool(like_match(text_of(a), text_of(b), c.order) != e.negated);
    }
    case K::In: {
      Value tx;
      const Value& x = ref(e.args[0], c, tx);
      if (x.null) return null_bool();
      if (e.in_list) {
        const InList& in = *e.in_list;
        const bool param = e.args[0].kind == K::Param;
        // A value of the other kind is compared item by item below, which
        // reads a parameter as the items' kind or refuses the mismatch.
        if ((in.text ? is_text_type(x.type) : is_numeric_type(x.type)) || param) {
          const Value probe = param ? coerce_param(x, in.text ? ColumnType::Text : ColumnType::Double) : x;
          if (in.keys.count(equality_key(probe))) return make_bool(!e.negated);
          return in.has_null ? null_bool() : make_bool(e.negated);
        }
      }
      bool saw_null = false;
      for (size_t i = 1; i < e.args.size(); ++i) {
        Value ti;
        const Value& item = ref(e.args[i], c, ti);
        if (item.null) {
          saw_null = true;
          continue;
        }
        if (compare_operands(e.args[0], x, e.args[i], item, c.order) == 0) return make_bool(!e.negated);
      }
      return saw_null ? null_bool() : make_bool(e.negated);
    }
    case K::Between: {
      Value tx, tl, th;
      const Value& x = ref(e.args[0], c, tx);
      const Value& lo = ref(e.args[1], c, tl);
      const Value& hi = ref(e.args[2], c, th);
      const int t1 = (x.null || lo.null)                                           ? 2
                     : compare_operands(e.args[0], x, e.args[1], lo, c.order) >= 0 ? 1
                                                                                   : 0;
      const int t2 = (x.null || hi.null)                                           ? 2
                     : compare_operands(e.args[0], x, e.args[2], hi, c.order) <= 0 ? 1
                                                                                   : 0;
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
    return test(e.op, compare_operands(e.args[0], a, e.args[1], b, c.order));
  }
  return truth(eval(e, c)) == 1;
}

}  // namespace jet::query
