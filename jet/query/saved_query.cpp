#include "jet/query/saved_query.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/schema/table_def.h"
#include "jet/storage/guarded.h"
#include "jet/store/stored_query_reader.h"

namespace jet::query {
namespace {

enum Attr {
  kStart = 0,
  kType = 1,
  kParameter = 2,
  kFlags = 3,
  kRemoteDb = 4,
  kInput = 5,
  kColumn = 6,
  kJoin = 7,
  kWhere = 8,
  kGroupBy = 9,
  kHaving = 10,
  kOrderBy = 11,
  kEnd = 255,
};

constexpr int kOutputAll = 0x01, kDistinct = 0x02, kOwnerAccess = 0x04, kDistinctRow = 0x08, kTop = 0x10,
              kPercent = 0x20;
constexpr int kAppendValue = 0x8000;

bool plain_name(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (unsigned char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

std::string quoted(const std::string& s) {
  return plain_name(s) ? s : "[" + s + "]";
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

const char* param_type_name(int flag) {
  switch (flag) {
    case 1:
      return "Bit";
    case 2:
      return "Byte";
    case 3:
      return "Short";
    case 4:
      return "Long";
    case 5:
      return "Currency";
    case 6:
      return "IEEESingle";
    case 7:
      return "IEEEDouble";
    case 8:
      return "DateTime";
    case 9:
      return "Binary";
    case 10:
      return "Text";
    case 11:
      return "LongBinary";
    case 12:
      return "Memo";
    case 15:
      return "Guid";
    default:
      return "Value";
  }
}

// The FROM clause as Access builds it from the input-table and join rows.
class FromBuilder {
 public:
  void add_input(const QueryRow& r) {
    auto n = std::make_unique<Node>();
    // With an expression: a table of another database ([path].name), or a
    // sub-select, which Access writes [SELECT ...]. AS alias.
    n->text = r.has_expression && !r.expression.empty()
                  ? "[" + r.expression + "]." + (r.name1.empty() ? std::string() : quoted(r.name1))
                  : quoted(r.name1);
    if (r.has_name2 && !r.name2.empty()) n->text += " AS " + quoted(r.name2);
    n->keys.push_back(name_key(r.has_name2 && !r.name2.empty() ? r.name2 : r.name1));
    top_.push_back(std::move(n));
  }

  void add_join(const QueryRow& r) {
    const std::string a = name_key(r.name1), b = name_key(r.name2);
    size_t ia = find(a), ib = find(b);
    if (ia != npos && ia == ib) {
      top_[ia]->conditions.push_back(r.expression);
      return;
    }
    if (ia == npos) ia = add_plain(r.name1);
    if (ib == npos) ib = add_plain(r.name2);
    auto j = std::make_unique<Node>();
    j->join = r.flag;
    j->conditions.push_back(r.expression);
    // Take both out (the later index first, so the earlier stays valid).
    std::unique_ptr<Node> left = std::move(top_[ia]), right = std::move(top_[ib]);
    top_.erase(top_.begin() + static_cast<std::ptrdiff_t>(std::max(ia, ib)));
    top_.erase(top_.begin() + static_cast<std::ptrdiff_t>(std::min(ia, ib)));
    j->keys = left->keys;
    j->keys.insert(j->keys.end(), right->keys.begin(), right->keys.end());
    j->left = std::move(left);
    j->right = std::move(right);
    top_.push_back(std::move(j));
  }

  // Plain sources first, joins after, comma separated.
  std::string render() const {
    std::vector<std::string> parts;
    for (const auto& n : top_)
      if (!n->join) parts.push_back(render(*n, false));
    for (const auto& n : top_)
      if (n->join) parts.push_back(render(*n, false));
    return join(parts, ", ");
  }

  bool empty() const { return top_.empty(); }

 private:
  struct Node {
    std::string text;  // plain source
    int join = 0;      // 1 INNER, 2 LEFT, 3 RIGHT; 0 for a plain source
    std::unique_ptr<Node> left, right;
    std::vector<std::string> conditions;
    std::vector<std::string> keys;  // names and aliases inside, lower case
  };
  static constexpr size_t npos = static_cast<size_t>(-1);

  size_t find(const std::string& key) const {
    for (size_t i = 0; i < top_.size(); ++i)
      if (std::find(top_[i]->keys.begin(), top_[i]->keys.end(), key) != top_[i]->keys.end()) return i;
    return npos;
  }
  size_t add_plain(const std::string& name) {
    auto n = std::make_unique<Node>();
    n->text = quoted(name);
    n->keys.push_back(name_key(name));
    top_.push_back(std::move(n));
    return top_.size() - 1;
  }

  static std::string render(const Node& n, bool nested) {
    if (!n.join) return n.text;
    const char* type = n.join == 2 ? "LEFT" : n.join == 3 ? "RIGHT" : "INNER";
    std::string on;
    if (n.conditions.size() == 1) {
      on = n.conditions[0];
    } else {
      // Access lists the conditions of one join last row first.
      for (size_t i = n.conditions.size(); i-- > 0;)
        on += (i + 1 == n.conditions.size() ? "(" : " AND (") + n.conditions[i] + ")";
    }
    std::string s = render(*n.left, true) + " " + type + " JOIN " + render(*n.right, true) + " ON " + on;
    return nested ? "(" + s + ")" : s;
  }

  std::vector<std::unique_ptr<Node>> top_;
};

struct Clauses {
  QueryKind kind = QueryKind::Select;
  int type_rows = 0, flag_rows = 0;
  const QueryRow* type = nullptr;
  int flags = 0;
  const QueryRow* flags_row = nullptr;
  const QueryRow* remote = nullptr;
  std::vector<const QueryRow*> params, inputs, columns, joins, where, group_by, having, order_by;
};

std::string column_text(const QueryRow& r) {
  std::string s = r.expression;
  if (r.has_name1 && !r.name1.empty()) s += " AS " + quoted(r.name1);
  return s;
}

std::string select_columns(const Clauses& c, int crosstab_flag = -1) {
  std::vector<std::string> cols;
  for (auto* r : c.columns)
    if (crosstab_flag < 0 || r->flag == crosstab_flag) cols.push_back(column_text(*r));
  if (c.flags & kOutputAll) cols.push_back("*");
  return join(cols, ", ");
}

std::string select_type(const Clauses& c) {
  std::string s;
  if (c.flags & kDistinct)
    s = "DISTINCT ";
  else if (c.flags & kDistinctRow)
    s = "DISTINCTROW ";
  if (c.flags & kTop) {
    s += "TOP " + (c.flags_row && c.flags_row->has_name1 ? c.flags_row->name1 : std::string("0"));
    s += (c.flags & kPercent) ? " PERCENT " : " ";
  }
  return s;
}

std::string from_clause(const Clauses& c) {
  FromBuilder fb;
  for (auto* r : c.inputs) fb.add_input(*r);
  for (auto* r : c.joins) fb.add_join(*r);
  if (fb.empty()) return "";
  std::string s = "\nFROM " + fb.render();
  if (c.remote) {
    s += " IN '" + c.remote->name1 + "'";
    if (c.remote->has_expression && !c.remote->expression.empty()) s += " [" + c.remote->expression + "]";
  }
  return s;
}

std::string exprs(const std::vector<const QueryRow*>& rows, const char* sep, bool with_desc = false) {
  std::vector<std::string> parts;
  // A descending key is marked "D" (Jet 3) or "d" (Jet 4).
  for (auto* r : rows)
    parts.push_back(r->expression + (with_desc && (r->name1 == "D" || r->name1 == "d") ? " DESC" : ""));
  return join(parts, sep);
}

// WHERE, GROUP BY, HAVING, ORDER BY of a select body.
std::string tail(const Clauses& c, bool crosstab) {
  std::string s;
  if (!c.where.empty()) s += "\nWHERE " + c.where.front()->expression;
  std::vector<const QueryRow*> groups;
  for (auto* r : c.group_by)
    if (!crosstab || r->flag != 1) groups.push_back(r);
  if (!groups.empty()) s += "\nGROUP BY " + exprs(groups, ", ");
  if (!c.having.empty()) s += "\nHAVING " + c.having.front()->expression;
  if (!c.order_by.empty()) s += "\nORDER BY " + exprs(c.order_by, ", ", true);
  return s;
}

std::string parameters(const Clauses& c) {
  if (c.params.empty()) return "";
  std::vector<std::string> parts;
  for (auto* r : c.params) {
    // Jet 4 stores a name the designer wrote in brackets with them.
    const std::string& n = r->name1;
    const bool bracketed = n.size() >= 2 && n.front() == '[' && n.back() == ']';
    std::string p = (bracketed ? n : quoted(n)) + " " + param_type_name(r->flag);
    if (r->flag == 10 && r->extra > 0) p += " (" + std::to_string(r->extra) + ")";
    parts.push_back(p);
  }
  return "PARAMETERS " + join(parts, ", ") + ";\n";
}

std::string render(const Clauses& c) {
  const std::string owner = (c.flags & kOwnerAccess) ? "\nWITH OWNERACCESS OPTION" : "";
  switch (c.kind) {
    case QueryKind::DataDefinition:
    case QueryKind::PassThrough:
      return c.type && c.type->has_expression ? c.type->expression : "";
    case QueryKind::Union: {
      std::vector<const QueryRow*> parts = c.inputs;
      std::stable_sort(parts.begin(), parts.end(), [](auto* a, auto* b) { return a->name2 < b->name2; });
      std::string s;
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i) s += (c.flags & kDistinct) ? "\nUNION\n" : "\nUNION ALL ";
        // Parts are stored as typed, with CR LF line ends and a trailing one.
        std::string part = parts[i]->expression;
        for (size_t at; (at = part.find("\r\n")) != std::string::npos;) part.erase(at, 1);
        while (!part.empty() && (part.back() == '\n' || part.back() == ' ')) part.pop_back();
        s += part;
      }
      if (!c.order_by.empty()) s += "\nORDER BY " + exprs(c.order_by, ", ", true);
      return s + ";";
    }
    case QueryKind::Crosstab: {
      std::vector<std::string> value, pivot;
      for (auto* r : c.columns) {
        if (r->flag == 0) value.push_back(column_text(*r));
        if (r->flag == 1) pivot.push_back(r->expression);
      }
      if (pivot.empty())
        for (auto* r : c.group_by)
          if (r->flag == 1) pivot.push_back(r->expression);
      return parameters(c) + "TRANSFORM " + join(value, ", ") + "\nSELECT " + select_type(c) +
             select_columns(c, 2) + from_clause(c) + tail(c, true) + "\nPIVOT " + join(pivot, ", ") + owner +
             ";";
    }
    case QueryKind::Update: {
      std::vector<std::string> sets;
      for (auto* r : c.columns) sets.push_back(r->name2 + " = " + r->expression);
      const std::string from = from_clause(c);
      return parameters(c) + "UPDATE " + (from.size() > 6 ? from.substr(6) : "") + "\nSET " +
             join(sets, ", ") + tail(c, false) + owner + ";";
    }
    case QueryKind::Delete:
      return parameters(c) + "DELETE " + select_type(c) + select_columns(c) + from_clause(c) +
             tail(c, false) + owner + ";";
    case QueryKind::Append: {
      std::vector<std::string> targets, values;
      bool literal = false;
      for (auto* r : c.columns) {
        if (r->has_name2) targets.push_back(r->name2);
        if (r->flag & kAppendValue) literal = true;
        values.push_back(r->expression);
      }
      std::string s = parameters(c) + "INSERT INTO " + (c.type ? quoted(c.type->name1) : std::string());
      if (!targets.empty()) s += " (" + join(targets, ", ") + ")";
      if (literal) return s + "\nVALUES (" + join(values, ", ") + ");";
      return s + "\nSELECT " + select_type(c) + select_columns(c) + from_clause(c) + tail(c, false) + owner +
             ";";
    }
    case QueryKind::MakeTable: {
      std::string into = c.type && c.type->has_name1 ? " INTO " + quoted(c.type->name1) : "";
      return parameters(c) + "SELECT " + select_type(c) + select_columns(c) + into + from_clause(c) +
             tail(c, false) + owner + ";";
    }
    default:
      return parameters(c) + "SELECT " + select_type(c) + select_columns(c) + from_clause(c) +
             tail(c, false) + owner + ";";
  }
}

// What makes the rows of a select, union or crosstab contradict each other
// or name what the query does not have; empty when nothing does.
std::string damage(const Clauses& c, bool no_rows) {
  if (no_rows) return "it has no rows in MSysQueries";
  if (c.type_rows > 1) return "it has " + std::to_string(c.type_rows) + " rows saying its kind";
  if (c.flag_rows > 1) return "it has " + std::to_string(c.flag_rows) + " rows of options";
  if (c.where.size() > 1) return "it has " + std::to_string(c.where.size()) + " WHERE rows";
  if (c.having.size() > 1) return "it has " + std::to_string(c.having.size()) + " HAVING rows";
  if (c.flags & kTop) {
    const std::string n = c.flags_row && c.flags_row->has_name1 ? c.flags_row->name1 : "";
    const bool number = !n.empty() && n.find_first_not_of("0123456789.") == std::string::npos && n != ".";
    if (!number || std::strtod(n.c_str(), nullptr) <= 0) return "its TOP has no row count (\"" + n + "\")";
  }
  if (c.kind == QueryKind::Union) {
    if (c.inputs.size() < 2) return "the union has fewer than two parts";
    return "";
  }
  if (c.inputs.empty()) return "it has no input table or query";
  if (c.columns.empty() && !(c.flags & kOutputAll)) return "it has no output column";
  std::vector<std::string> names;
  for (auto* r : c.inputs) {
    names.push_back(name_key(r->name1));
    if (r->has_name2 && !r->name2.empty()) names.push_back(name_key(r->name2));
  }
  for (auto* r : c.joins) {
    for (const std::string* side : {&r->name1, &r->name2})
      if (std::find(names.begin(), names.end(), name_key(*side)) == names.end())
        return "a join names '" + *side + "', which is none of its inputs";
    if (r->flag < 1 || r->flag > 3) return "a join has the unknown type " + std::to_string(r->flag);
    if (!r->has_expression || r->expression.empty()) return "a join has no condition";
  }
  return "";
}

}  // namespace

const char* kind_name(QueryKind k) {
  switch (k) {
    case QueryKind::Select:
      return "select";
    case QueryKind::MakeTable:
      return "make-table";
    case QueryKind::Append:
      return "append";
    case QueryKind::Update:
      return "update";
    case QueryKind::Delete:
      return "delete";
    case QueryKind::Crosstab:
      return "crosstab";
    case QueryKind::DataDefinition:
      return "data definition";
    case QueryKind::PassThrough:
      return "pass-through";
    case QueryKind::Union:
      return "union";
    case QueryKind::Unknown:
      break;
  }
  return "unknown";
}

SavedQuery rebuild_query(std::string name, std::vector<QueryRow> rows) {
  // Within an attribute the Order counter decides; rows of equal order keep
  // their storage order.
  std::stable_sort(rows.begin(), rows.end(), [](const QueryRow& a, const QueryRow& b) {
    return a.attribute != b.attribute ? a.attribute < b.attribute : a.order < b.order;
  });
  Clauses c;
  for (const auto& r : rows) {
    switch (r.attribute) {
      case kType:
        ++c.type_rows;
        c.type = &r;
        c.kind = (r.flag >= 1 && r.flag <= 9) ? static_cast<QueryKind>(r.flag) : QueryKind::Unknown;
        break;
      case kParameter:
        c.params.push_back(&r);
        break;
      case kFlags:
        ++c.flag_rows;
        c.flags = r.flag;
        c.flags_row = &r;
        break;
      case kRemoteDb:
        c.remote = &r;
        break;
      case kInput:
        c.inputs.push_back(&r);
        break;
      case kColumn:
        c.columns.push_back(&r);
        break;
      case kJoin:
        c.joins.push_back(&r);
        break;
      case kWhere:
        c.where.push_back(&r);
        break;
      case kGroupBy:
        c.group_by.push_back(&r);
        break;
      case kHaving:
        c.having.push_back(&r);
        break;
      case kOrderBy:
        c.order_by.push_back(&r);
        break;
      default:
        break;  // start, end and kinds we do not know
    }
  }
  SavedQuery q;
  q.name = std::move(name);
  q.kind = c.kind;
  q.sql = render(c);
  if (c.type_rows > 1 || c.kind == QueryKind::Select || c.kind == QueryKind::Union ||
      c.kind == QueryKind::Crosstab)
    q.damaged = damage(c, rows.empty());
  return q;
}

std::vector<SavedQuery> rebuild_queries(const std::vector<StoredQuery>& stored) {
  std::vector<SavedQuery> out;
  out.reserve(stored.size());
  for (const StoredQuery& s : stored) {
    SavedQuery q = rebuild_query(s.name, s.rows);
    q.id = s.id;
    out.push_back(std::move(q));
  }
  return out;
}

std::vector<SavedQuery> read_saved_queries(const Pager& pager, const Catalog& catalog) {
  return rebuild_queries(read_stored_queries(pager, catalog));
}

}  // namespace jet::query
