// The built-in functions of Jet SQL expressions: one table from a function's
// name to its implementation, and the names of the aggregates. What depends
// on the machine's regional settings (Format, a date or a number as text)
// follows jet/data/regional.h.
#pragma once

#include <span>
#include <string_view>

#include "jet/data/collation.h"
#include "jet/data/value.h"

namespace jet::query {

// Takes the values of its arguments (already evaluated; see `lazy`).
using FunctionImpl = Value (*)(std::span<const Value> args);

// StrComp(a, b[, compare]) with texts compared in the database's sort
// order `order` (the table's entry compares in General).
Value strcomp(std::span<const Value> args, SortOrder order);
// The table's entry for StrComp, for the evaluator to tell it apart.
FunctionImpl strcomp_impl();

// What a NULL argument does.
enum class NullRule {
  Propagate,  // the result is NULL (Left, Year, Abs, ...)
  Handled,    // the function takes it (IsNull, Format, and the lazy ones)
  Refused,    // "invalid use of Null" (the C... conversions)
};

struct Function {
  std::string_view name;
  int min_args = 0, max_args = 0;
  // The result's type for the fields of a statement; Unknown0D: the type of
  // the first argument (Abs, Nz, IIf...).
  ColumnType result = ColumnType::Double;
  FunctionImpl impl = nullptr;
  // IIf, Switch, Choose, Nz: evaluated by the expression evaluator itself,
  // only the arguments that are chosen.
  bool lazy = false;
  NullRule nulls = NullRule::Propagate;
};

// The function of that name (case aside), or nullptr.
const Function* find_function(std::string_view name);

// A value as text the way Jet writes it on a machine with the regional
// settings of jet/data/regional.h: what & and CStr give. Numbers with a decimal
// comma, dates as the short date (and the time when it has one); whole
// numbers, texts and booleans as text_of writes them.
std::string regional_text(const Value& v);

// Count, Sum, Avg, Min, Max, First, Last, StDev, StDevP, Var, VarP.
enum class Aggregate { Count, Sum, Avg, Min, Max, First, Last, StDev, StDevP, Var, VarP };
bool find_aggregate(std::string_view name, Aggregate& out);

}  // namespace jet::query
