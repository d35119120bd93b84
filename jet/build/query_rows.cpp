#include "jet/build/query_rows.h"

#include "jet/data/make_value.h"
#include "jet/error.h"
#include "jet/storage/bytes.h"

namespace jet {
namespace {

// Attribute codes of the clauses.
enum : uint8_t {
  kStart = 0,
  kType = 1,
  kOptions = 3,
  kInput = 5,
  kOutput = 6,
  kJoin = 7,
  kWhere = 8,
  kGroupBy = 9,
  kOrderBy = 11,
  kEnd = 255,
};

constexpr int16_t kSelectQuery = 1;
constexpr int16_t kCrosstabQuery = 6;
// A crosstab's output rows: the value, the pivot, a row heading.
constexpr int16_t kCrossValue = 0, kCrossPivot = 1, kCrossRowHeading = 2;
constexpr int16_t kDistinct = 0x02;
constexpr int16_t kDistinctRow = 0x08;

class Rows {
 public:
  Rows(Version v, int32_t id) : v_(v), id_(id) {}

  // One clause row; empty strings are stored as NULL, as Access does.
  void add(uint8_t attr, const std::string& name1, const std::string& name2, const std::string& expr,
           bool has_flag, int16_t flag) {
    uint32_t& n = counters_[attr];
    ++n;
    std::string order;
    append_u32be(order, n);
    std::vector<Value> r;
    r.push_back(make_long(id_));
    r.push_back(make_byte(attr));
    r.push_back(make_binary(order));
    r.push_back(name1.empty() ? null_value(ColumnType::Text) : make_text(name1));
    r.push_back(name2.empty() ? null_value(ColumnType::Text) : make_text(name2));
    r.push_back(expr.empty() ? null_value(ColumnType::Memo) : make_memo(expr));
    r.push_back(has_flag ? make_int(flag) : null_value(ColumnType::Integer));
    if (v_ == Version::Jet4) r.push_back(null_value(ColumnType::Long));
    rows_.push_back(std::move(r));
  }
  std::vector<std::vector<Value>> take() { return std::move(rows_); }

 private:
  Version v_;
  int32_t id_;
  uint32_t counters_[256] = {};
  std::vector<std::vector<Value>> rows_;
};

}  // namespace

std::vector<std::vector<Value>> query_rows(Version v, int32_t object_id, const QueryDesign& q) {
  if (q.sources.empty())
    throw Error(ErrorCode::InvalidArgument, "", "query '" + q.name + "' has no input table");
  if (q.columns.empty())
    throw Error(ErrorCode::InvalidArgument, "", "query '" + q.name + "' has no output column");
  Rows rows(v, object_id);
  rows.add(kStart, "", "", "", true, 0);
  rows.add(kEnd, "", "", "", false, 0);
  const bool crosstab = !q.transform.empty();
  if (crosstab && q.pivot.empty())
    throw Error(ErrorCode::InvalidArgument, "", "crosstab '" + q.name + "' has no PIVOT");
  rows.add(kType, "", "", "", true, crosstab ? kCrosstabQuery : kSelectQuery);
  rows.add(kOptions, "", "", "", true, q.distinct ? kDistinct : q.distinct_row ? kDistinctRow : 0);
  for (const auto& s : q.sources) {
    if (s.table.empty())
      throw Error(ErrorCode::InvalidArgument, "", "query '" + q.name + "' has an unnamed input");
    rows.add(kInput, s.table, s.alias, "", false, 0);
  }
  for (const auto& c : q.columns) {
    if (c.expression.empty())
      throw Error(ErrorCode::InvalidArgument, "", "query '" + q.name + "' has an empty output column");
    rows.add(kOutput, c.alias, "", c.expression, true, crosstab ? kCrossRowHeading : 0);
  }
  if (crosstab) {
    rows.add(kOutput, "", "", q.transform, true, kCrossValue);
    rows.add(kOutput, "", "", q.pivot, true, kCrossPivot);
  }
  for (const auto& j : q.joins) {
    if (j.left.empty() || j.right.empty() || j.condition.empty())
      throw Error(ErrorCode::InvalidArgument, "", "query '" + q.name + "' has an incomplete join");
    rows.add(kJoin, j.left, j.right, j.condition, true, static_cast<int16_t>(j.type));
  }
  if (!q.where.empty()) rows.add(kWhere, "", "", q.where, false, 0);
  for (const auto& g : q.group_by) rows.add(kGroupBy, "", "", g, true, 0);
  for (const auto& o : q.order_by) rows.add(kOrderBy, o.descending ? "D" : "", "", o.expression, false, 0);
  return rows.take();
}

}  // namespace jet
