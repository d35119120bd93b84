// Expressions after name resolution: columns became slots of the row being
// evaluated, parameter names became positions in the execution's values.
// Evaluation follows Jet's three-valued logic.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "jet/data/collation.h"
#include "jet/data/value.h"
#include "jet/query/ast.h"

namespace jet::query {

struct Function;
class LikePattern;

// The constants of an IN list by their equality keys, looked up by hash.
struct InList {
  std::unordered_set<std::string> keys;  // of the non-NULL items
  bool has_null = false;
  bool text = false;  // the items are texts (else numbers)
};

struct Bound {
  enum class Kind {
    Const,
    Slot,
    Param,
    Not,
    Neg,
    Compare,
    And,
    Or,
    Arith,
    Concat,
    IsNull,
    Like,
    In,
    Between,
    Logic,  // op: Xor, Eqv, Imp
    Call,   // fn(args)
    // Sub-selects: `index` is the sub-select's; after what is tested (InSub:
    // args[0]) come the columns of this statement that a correlated one
    // reads, in the order its plan names them.
    SubValue,  // the one value of sub-select `index`
    Exists,    // [NOT] EXISTS: sub-select `index` has rows
    InSub,     // args[0] [NOT] IN sub-select `index`
  };
  Kind kind = Kind::Const;
  Op op = Op::Eq;  // Compare, Arith, Logic
  // And, Or, Concat, Arith, Logic: a chain over all of args, left to right
  // (as Expr's); `ops` the operator before each operand after the first,
  // empty when every one is `op`.
  std::vector<Op> ops;
  bool negated = false;                // IsNull (IS NOT), Like, In, Between
  Value value;                         // Const
  size_t index = 0;                    // Slot: the slot; Param: position in the parameter values
  ColumnType type = ColumnType::Long;  // type of the result, for fields
  size_t pos = 0;                      // where in the statement, for messages
  std::vector<Bound> args;
  const Function* function = nullptr;  // Call
  bool correlated = false;             // SubValue, Exists, InSub: args carry outer columns
  // Like over a constant pattern: the pattern read once.
  std::shared_ptr<const LikePattern> like;
  // In over constants of one kind: the items by key.
  std::shared_ptr<const InList> in_list;

  Op op_before(size_t i) const { return ops.empty() ? op : ops[i - 1]; }

  bool row_independent() const;  // no Slot below
  // Calls fn(slot) for every slot read below.
  template <class F>
  void for_each_slot(F&& fn) const {
    if (kind == Kind::Slot) fn(index);
    for (const auto& a : args) a.for_each_slot(fn);
  }
};

// The rows of a sub-select, evaluated once for the statement: its first
// column's values, and their equality keys for IN.
struct SubResult {
  std::vector<Value> values;
  bool has_null = false;
  std::vector<std::string> keys;  // sorted, of the non-NULL values
};

// Gives the rows of a sub-select that reads columns of the statement
// around it (correlated), for those columns' current values.
class SubSelects {
 public:
  virtual ~SubSelects() = default;
  virtual const SubResult& correlated(size_t index, const std::vector<Value>& outer) = 0;
};

struct EvalContext {
  const Value* row = nullptr;                    // slots
  const std::vector<Value>* params = nullptr;    // parameter values
  const std::vector<SubResult>* subs = nullptr;  // sub-selects' results (not correlated)
  SubSelects* correlated = nullptr;
  SortOrder order = SortOrder::General;  // the database's: how texts compare
};

Value eval(const Bound& e, const EvalContext& ctx);

// The truth of a condition: NULL is not true.
bool holds(const Bound& e, const EvalContext& ctx);

// Compares a value with the value of a parameter the way a comparison
// does: when one side is a text taken from a parameter and the other a
// number, the text is read as a number (InvalidArgument when it is not one);
// a number parameter against a text is read as text.
// Returns the parameter's value brought to the other side's kind.
Value coerce_param(const Value& param_value, ColumnType other);

}  // namespace jet::query
