// The planner's own declarations, for the files of this folder alone: the
// Binder, which resolves names to slots and parameters, and the PlanBuilder,
// which plans one statement (plan_select() in plan.h is the way in).
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jet/error.h"
#include "jet/query/functions.h"
#include "jet/query/params.h"
#include "jet/query/plan.h"
#include "jet/query/value_ops.h"
#include "jet/schema/table_def.h"

namespace jet::query::planning {

[[noreturn]] inline void fail(ErrorCode code, const std::string& what) {
  throw Error(code, "", what);
}

// The name an output column gets when it has no alias.
std::string default_name(const Expr* e, int& counter);

// `a AND b`; either alone when the other is missing.
ExprPtr conjoin(ExprPtr a, ExprPtr b);

// The conjuncts of a condition; an AND's operands that are ANDs themselves
// (a chain joined to another) are split in turn.
void split_and(Bound b, std::vector<Bound>& out);

// ---- Binding names (binding.cpp) ------------------------------------------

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

  Bound bind(const Expr& e);

 private:
  void sub_select(const Expr& e, Bound& b);
  static std::shared_ptr<const InList> in_list(const Bound& b);
  static std::shared_ptr<const LikePattern> like_pattern(const Bound& p);
  Bound call(const Expr& e);
  Bound positional(const Expr& e);
  Bound named(const std::string& name, size_t pos);
  Bound column(const Expr& e);
  static ColumnType arith_type(Op op, ColumnType a, ColumnType b);
  static void check_comparable(const Bound& a, const Bound& b, size_t pos);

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

// ---- Planning a statement -------------------------------------------------

class PlanBuilder {
 public:
  PlanBuilder(Resolver& r, int depth) : resolver_(r), depth_(depth) {}

  // The plan of a statement (plan_builder.cpp: build_statement() reads as
  // the order of the planner's steps).
  std::shared_ptr<const Plan> build(const SelectStmt& original, bool union_part = false);

 private:
  // The statement's steps in order, its limits (plan_builder.cpp).
  static void count_logic(const Expr& e, size_t& ands, size_t& ors);
  static void check_condition(const Expr* e, const char* clause);
  std::shared_ptr<const Plan> build_statement(const SelectStmt& original, bool union_part);
  static bool has_aggregate(const Expr& e);
  static bool has_aggregate(const SelectStmt& st);

  // Saved queries folded into what reads them (folding.cpp).
  const SelectStmt* fold_once(const SelectStmt& st, std::list<SelectStmt>& store);
  static SelectStmt parse_saved(const SavedQuery& q);

  // Sources and joins (sources.cpp).
  std::unique_ptr<JoinNode> add_source(const Source& s);
  std::set<size_t> leaves_of(const Bound& b) const;
  static bool within(const std::set<size_t>& s, const std::vector<size_t>& v);
  void collect(JoinNode& n);
  void mark_nullable(const JoinNode& n);
  void bind_joins(std::vector<std::unique_ptr<JoinNode>>& roots);
  std::unique_ptr<JoinNode> comma_joins(std::vector<std::unique_ptr<JoinNode>> roots,
                                        std::vector<Bound>& conj);
  void place_where(Bound c);

  // Sub-selects, and correlated ones evaluated once (subselects.cpp).
  size_t plan_sub(const Expr& e, const std::vector<Leaf>& scope, const std::vector<ParamDecl>& decls,
                  std::vector<Bound>& outer);
  static std::string full_name(const Expr& e);
  static int outer_ref(const Expr& e, const std::vector<std::string>& outer);
  static bool reads_outer(const Expr& e, const std::vector<std::string>& outer);
  static void conjuncts(const Expr& e, std::vector<const Expr*>& out);
  Plan::KeyedSub keyed_sub(const SelectStmt& sub, const std::vector<std::string>& outer, bool exists);

  // GROUP BY, aggregates and DISTINCTROW (grouping.cpp).
  static bool same_bound(const Bound& a, const Bound& b);
  static ExprPtr group_ref(const std::string& name, size_t pos);
  ExprPtr over_group(const Expr& e);
  static ColumnType aggregate_type(Aggregate k, ColumnType arg);
  void grouping(const SelectStmt& st);
  void distinct_row();

  // UNION (unions.cpp).
  std::shared_ptr<const Plan> build_union(const SelectStmt& st);

  // TRANSFORM ... PIVOT (crosstabs.cpp).
  std::shared_ptr<const Plan> build_crosstab(const SelectStmt& st);

  // The output columns and the slots each source reads (outputs.cpp).
  void outputs(const SelectStmt& st);
  const std::string& label_of(size_t slot) const;
  void want(const Bound& b);
  void node_slots(JoinNode& n);
  void fill_slots(JoinNode& n);
  static bool reads_sub(const Bound& b);
  void finish();

  static constexpr const char* kGroupLabel = "\x01group";
  std::vector<Leaf> group_scope_;

  Resolver& resolver_;
  int depth_;
  Plan* plan_ = nullptr;
  Binder* binder_ = nullptr;
  std::vector<std::pair<JoinNode*, const Expr*>> pending_on_;
};

}  // namespace jet::query::planning
