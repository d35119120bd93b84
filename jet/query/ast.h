// The syntax tree of a Jet SQL SELECT: expressions, the FROM tree of tables,
// saved queries and joins, and the statement with its PARAMETERS list.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "jet/data/value.h"

namespace jet::query {

enum class ExprKind {
  Literal,   // value
  Column,    // [qualifier.]name; may turn out to name a parameter
  Param,     // `?` (index) or a name known to be a parameter
  Unary,     // op: Not, Neg
  Binary,    // op: comparison, logic, arithmetic, Concat; a chain (below)
  IsNull,    // args[0] IS [NOT] NULL
  Like,      // args[0] [NOT] LIKE args[1]
  In,        // args[0] [NOT] IN (args[1..])
  Between,   // args[0] [NOT] BETWEEN args[1] AND args[2]
  Call,      // name(args): a built-in function or an aggregate; star: Count(*)
  Subquery,  // (SELECT ...) giving one value
  Exists,    // [NOT] EXISTS (SELECT ...)
};

enum class Op {
  Eq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  And,
  Or,
  Not,
  Neg,
  Add,
  Sub,
  Mul,
  Div,
  Concat,
  Mod,     // a Mod b
  IntDiv,  // a \ b
  Pow,     // a ^ b
  Xor,
  Eqv,
  Imp,
};

struct SelectStmt;

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  ExprKind kind = ExprKind::Literal;
  size_t pos = 0;               // offset in the statement text, for messages
  Value value;                  // Literal
  std::string qualifier, name;  // Column; Param: name ("" for `?`)
  int param_index = -1;         // Param: which `?` (0-based); -1 for a named one
  Op op = Op::Eq;
  // Binary: a chain of operators of one precedence (a + b - c + d) is one
  // node whose args are its operands, evaluated left to right, so that a
  // long chain costs no stack frame per operator. `ops` holds the operator
  // before each operand after the first; empty when every one is `op`.
  std::vector<Op> ops;
  bool negated = false;  // IS NOT NULL, NOT LIKE, NOT IN, NOT BETWEEN, NOT EXISTS
  bool star = false;     // Call: Count(*)
  char sep = '.';        // Column: what joined qualifier and name ('.' or '!')
  std::vector<ExprPtr> args;
  // Subquery, Exists, and In over a sub-select (then args holds only the
  // tested value). Shared: the statement is never changed once parsed.
  std::shared_ptr<const SelectStmt> sub;

  // Binary: the operator between args[i - 1] and args[i] (i >= 1).
  Op op_before(size_t i) const { return ops.empty() ? op : ops[i - 1]; }

  ExprPtr clone() const;
  // This node alone: every field but the arguments, which the caller fills
  // (clone() with copies, the planner with substitutions).
  ExprPtr copy_node() const;
};

// One item of the select list: `*`, `t.*`, or an expression with an
// optional alias.
struct SelectItem {
  bool star = false;
  std::string star_qualifier;  // "t" for t.*, "" for *
  ExprPtr expr;
  std::string alias;
  size_t pos = 0;
};

enum class JoinKind { Inner, Left, Right };

struct Source;
using SourcePtr = std::unique_ptr<Source>;

// A FROM element: a named table or saved query with an optional alias, a
// sub-select (a derived table) with one, or a join of two sources.
struct Source {
  bool is_join = false;
  std::string name, alias;                    // named source
  std::shared_ptr<const SelectStmt> derived;  // (SELECT ...) AS alias; `name` is empty
  JoinKind join = JoinKind::Inner;
  SourcePtr left, right;
  ExprPtr on;
  size_t pos = 0;

  const std::string& label() const { return alias.empty() ? name : alias; }
  SourcePtr clone() const;
};

struct OrderItem {
  ExprPtr expr;
  bool descending = false;
};

// PARAMETERS name type: the declared type of a named parameter.
struct ParamDecl {
  std::string name;
  ColumnType type = ColumnType::Text;
};

// A part of a UNION after the first, and whether UNION ALL joined it.
struct UnionPart {
  bool all = false;
  std::shared_ptr<const SelectStmt> stmt;
};

struct SelectStmt {
  std::vector<ParamDecl> params;
  bool distinct = false;
  bool distinct_row = false;  // DISTINCTROW: whole rows of the sources
  bool has_top = false;       // TOP n [PERCENT]
  double top = 0;
  bool top_percent = false;
  std::vector<SelectItem> items;
  std::vector<SourcePtr> from;  // comma-separated sources: a cross product
  ExprPtr where;
  std::vector<ExprPtr> group_by;
  ExprPtr having;
  std::vector<OrderItem> order_by;  // of a union: the whole union's
  int positional_count = 0;         // number of `?` in the text
  // UNION [ALL]: the parts after this first one, each with whether it was
  // joined by UNION ALL.
  std::vector<UnionPart> unions;
  // TRANSFORM value ... PIVOT column [IN (values)]: a crosstab.
  ExprPtr transform;
  ExprPtr pivot;
  std::vector<ExprPtr> pivot_in;
  size_t pos = 0;  // where the statement starts, for messages
};

}  // namespace jet::query
