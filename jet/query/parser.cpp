#include "jet/query/parser.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#include "jet/error.h"
#include "jet/query/dates.h"
#include "jet/query/functions.h"
#include "jet/query/lexer.h"
#include "jet/query/limits.h"
#include "jet/schema/table_def.h"

namespace jet::query {
namespace {

// Words that cannot be bare names: they end or join clauses.
constexpr std::string_view kReserved[] = {
    "SELECT",    "FROM",  "WHERE", "ORDER",   "BY",       "AND",         "OR",         "NOT",    "IS",
    "NULL",      "LIKE",  "IN",    "BETWEEN", "AS",       "ON",          "JOIN",       "INNER",  "LEFT",
    "RIGHT",     "OUTER", "TRUE",  "FALSE",   "DISTINCT", "DISTINCTROW", "PARAMETERS", "GROUP",  "HAVING",
    "UNION",     "ASC",   "DESC",  "INTO",    "TOP",      "XOR",         "EQV",        "IMP",    "MOD",
    "TRANSFORM", "PIVOT", "ALL",   "FULL",    "CROSS",    "LIMIT",       "OFFSET",     "EXISTS", "WITH"};

bool is_keyword(const Token& t, std::string_view kw) {
  return t.kind == TokenKind::Word && names_equal(t.text, kw);
}

bool is_name_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool reserved(const Token& t) {
  if (t.kind != TokenKind::Word) return false;
  for (auto k : kReserved)
    if (names_equal(t.text, k)) return true;
  return false;
}

class Parser {
 public:
  explicit Parser(std::string_view sql) : sql_(sql), toks_(tokenize(sql)) {}
  // The part [from, from + size) of `sql` alone, its positions those in the
  // whole text: a sub-select stored inside brackets.
  Parser(std::string_view sql, size_t from, size_t size)
      : sql_(sql), toks_(tokenize(sql.substr(from, size))) {
    for (auto& t : toks_) t.pos += from;
  }

  SelectStmt statement() {
    SelectStmt st;
    st.pos = peek().pos;
    if (is_keyword(peek(), "PARAMETERS")) {
      next();
      parameters(st);
    }
    if (is_keyword(peek(), "TRANSFORM")) {
      next();
      st.transform = expr();
      if (is_keyword(peek(), "AS")) {  // the value's name: the headings name the columns
        next();
        name("a name after AS");
      }
    }
    if (!is_keyword(peek(), "SELECT")) {
      const Token& t = peek();
      if (t.kind == TokenKind::Word) syntax_error(t, sql_, "only SELECT statements are understood here");
      syntax_error(t, sql_, "expected SELECT");
    }
    select_body(st);
    if (st.transform) {
      if (st.group_by.empty()) syntax_error(peek(), sql_, "a TRANSFORM needs a GROUP BY");
      expect_keyword("PIVOT");
      st.pivot = concat();
      if (is_keyword(peek(), "IN")) {
        next();
        expect_symbol("(");
        do st.pivot_in.push_back(expr());
        while (symbol(","));
        expect_symbol(")");
      }
    }
    while (is_keyword(peek(), "UNION")) {
      if (st.transform) syntax_error(peek(), sql_, "a crosstab cannot be part of a UNION");
      next();
      UnionPart part;
      if (is_keyword(peek(), "ALL")) {
        next();
        part.all = true;
      }
      auto other = std::make_shared<SelectStmt>();
      other->pos = peek().pos;
      const bool paren = symbol("(");
      if (!is_keyword(peek(), "SELECT")) syntax_error(peek(), sql_, "expected SELECT after UNION");
      select_body(*other);
      if (paren) expect_symbol(")");
      part.stmt = std::move(other);
      st.unions.push_back(std::move(part));
    }
    if (!st.unions.empty()) {
      // The last part's ORDER BY orders the whole union.
      auto& last = const_cast<SelectStmt&>(*st.unions.back().stmt);
      if (!last.order_by.empty()) {
        if (!st.order_by.empty())
          syntax_error(peek(), sql_, "only the last part of a UNION may have an ORDER BY");
        st.order_by = std::move(last.order_by);
        last.order_by.clear();
      } else if (!st.order_by.empty()) {
        syntax_error(peek(), sql_, "only the last part of a UNION may have an ORDER BY");
      }
    }
    if (is_keyword(peek(), "WITH")) {  // WITH OWNERACCESS OPTION: about permissions only
      next();
      expect_keyword("OWNERACCESS");
      expect_keyword("OPTION");
    }
    symbol(";");
    if (peek().kind != TokenKind::End) syntax_error(peek(), sql_, "expected the end of the statement");
    st.positional_count = positional_;
    return st;
  }

 private:
  // SELECT [DISTINCT | DISTINCTROW | ALL] [TOP n [PERCENT]] items FROM ...
  // [WHERE] [GROUP BY] [HAVING] [ORDER BY]; stops at what follows.
  void select_body(SelectStmt& st) {
    const int outer_sources = sources_;  // a sub-select counts its own
    sources_ = 0;
    select_clauses(st);
    sources_ = outer_sources;
  }
  void select_clauses(SelectStmt& st) {
    expect_keyword("SELECT");
    if (is_keyword(peek(), "DISTINCT")) {
      next();
      st.distinct = true;
    } else if (is_keyword(peek(), "DISTINCTROW")) {
      next();
      st.distinct_row = true;
    } else if (is_keyword(peek(), "ALL")) {
      next();
    }
    if (is_keyword(peek(), "TOP")) {
      next();
      const Token& n = peek();
      if (n.kind != TokenKind::Integer && n.kind != TokenKind::Decimal)
        syntax_error(n, sql_, "expected a number after TOP");
      st.top = std::strtod(n.text.c_str(), nullptr);
      next();
      st.has_top = true;
      if (is_keyword(peek(), "PERCENT")) {
        next();
        st.top_percent = true;
        if (st.top > 100) syntax_error(n, sql_, "TOP n PERCENT takes at most 100");
      } else if (n.kind != TokenKind::Integer) {
        syntax_error(n, sql_, "TOP takes a whole number of rows");
      }
    }
    st.items.push_back(select_item());
    while (symbol(",")) st.items.push_back(select_item());
    if (is_keyword(peek(), "INTO"))
      syntax_error(peek(), sql_, "SELECT ... INTO (make-table) is not supported");
    // Without FROM the statement gives one row of its expressions.
    if (is_keyword(peek(), "FROM")) {
      next();
      st.from.push_back(join_chain());
      while (symbol(",")) st.from.push_back(join_chain());
    }
    if (is_keyword(peek(), "WHERE")) {
      next();
      st.where = expr();
    }
    if (is_keyword(peek(), "GROUP")) {
      next();
      expect_keyword("BY");
      do st.group_by.push_back(expr());
      while (symbol(","));
    }
    if (is_keyword(peek(), "HAVING")) {
      next();
      st.having = expr();
    }
    if (is_keyword(peek(), "ORDER")) {
      next();
      expect_keyword("BY");
      do {
        OrderItem o;
        o.expr = expr();
        if (is_keyword(peek(), "DESC")) {
          next();
          o.descending = true;
        } else if (is_keyword(peek(), "ASC")) {
          next();
        }
        st.order_by.push_back(std::move(o));
      } while (symbol(","));
    }
  }

  // A sub-select in parentheses, the '(' already read.
  std::shared_ptr<const SelectStmt> subselect() {
    auto st = std::make_shared<SelectStmt>();
    st->pos = peek().pos;
    select_body(*st);
    if (is_keyword(peek(), "UNION"))
      syntax_error(peek(), sql_, "a UNION inside a sub-select is not supported");
    expect_symbol(")");
    return st;
  }

  const Token& peek(size_t ahead = 0) const {
    const size_t i = std::min(at_ + ahead, toks_.size() - 1);
    return toks_[i];
  }
  const Token& next() {
    const Token& t = toks_[at_];
    if (at_ + 1 < toks_.size()) ++at_;
    return t;
  }
  bool symbol(std::string_view s) {
    if (peek().kind == TokenKind::Symbol && peek().text == s) {
      next();
      return true;
    }
    return false;
  }
  void expect_symbol(std::string_view s) {
    if (!symbol(s)) syntax_error(peek(), sql_, "expected '" + std::string(s) + "'");
  }
  void expect_keyword(std::string_view kw) {
    if (!is_keyword(peek(), kw)) syntax_error(peek(), sql_, "expected " + std::string(kw));
    next();
  }
  bool is_name(const Token& t) const {
    return t.kind == TokenKind::Bracketed || (t.kind == TokenKind::Word && !reserved(t));
  }
  std::string name(const char* what) {
    if (!is_name(peek())) syntax_error(peek(), sql_, std::string("expected ") + what);
    return next().text;
  }

  // PARAMETERS name type [, name type] ;  A name may be several words (as
  // Access writes "User Name Text"); the last word is the type.
  void parameters(SelectStmt& st) {
    while (true) {
      std::vector<const Token*> words;
      while (peek().kind == TokenKind::Word || peek().kind == TokenKind::Bracketed) words.push_back(&next());
      if (symbol("(")) {  // Text (255)
        if (peek().kind != TokenKind::Integer) syntax_error(peek(), sql_, "expected a text size");
        next();
        expect_symbol(")");
      }
      if (words.size() < 2) syntax_error(peek(), sql_, "expected a parameter name and its type");
      ParamDecl d;
      for (size_t i = 0; i + 1 < words.size(); ++i) d.name += (i ? " " : "") + words[i]->text;
      d.type = param_type(*words.back());
      st.params.push_back(std::move(d));
      if (symbol(",")) continue;
      expect_symbol(";");
      return;
    }
  }

  ColumnType param_type(const Token& t) {
    struct Name {
      std::string_view word;
      ColumnType type;
    };
    static constexpr Name kTypes[] = {
        {"Bit", ColumnType::Boolean},       {"YesNo", ColumnType::Boolean},
        {"Logical", ColumnType::Boolean},   {"Byte", ColumnType::Byte},
        {"Short", ColumnType::Integer},     {"SmallInt", ColumnType::Integer},
        {"Integer", ColumnType::Integer},   {"Long", ColumnType::Long},
        {"Int", ColumnType::Long},          {"Counter", ColumnType::Long},
        {"Currency", ColumnType::Currency}, {"Money", ColumnType::Currency},
        {"Single", ColumnType::Single},     {"IEEESingle", ColumnType::Single},
        {"Real", ColumnType::Single},       {"Double", ColumnType::Double},
        {"IEEEDouble", ColumnType::Double}, {"Float", ColumnType::Double},
        {"Number", ColumnType::Double},     {"DateTime", ColumnType::DateTime},
        {"Date", ColumnType::DateTime},     {"Time", ColumnType::DateTime},
        {"Text", ColumnType::Text},         {"Char", ColumnType::Text},
        {"VarChar", ColumnType::Text},      {"String", ColumnType::Text},
        {"Memo", ColumnType::Memo},         {"LongText", ColumnType::Memo},
        {"Value", ColumnType::Unknown0D},   {"Binary", ColumnType::Binary},
        {"LongBinary", ColumnType::Ole},    {"Guid", ColumnType::Guid},
        {"Decimal", ColumnType::Numeric},   {"Numeric", ColumnType::Numeric},
    };
    if (t.kind == TokenKind::Word)
      for (const auto& n : kTypes)
        if (names_equal(t.text, n.word)) return n.type;
    syntax_error(t, sql_, "not a parameter type");
  }

  SelectItem select_item() {
    SelectItem it;
    it.pos = peek().pos;
    if (symbol("*")) {
      it.star = true;
      return it;
    }
    // t.* : a name, a glued dot, a star.
    if (is_name(peek()) && peek(1).kind == TokenKind::Symbol && peek(1).text == "." &&
        peek(2).kind == TokenKind::Symbol && peek(2).text == "*") {
      it.star = true;
      it.star_qualifier = next().text;
      next();
      next();
      return it;
    }
    it.expr = expr();
    if (is_keyword(peek(), "AS")) {
      next();
      it.alias = name("a column name after AS");
    }
    return it;
  }

  SourcePtr join_chain() {
    SourcePtr left = source_primary();
    while (true) {
      JoinKind kind;
      const Token& t = peek();
      if (is_keyword(t, "INNER"))
        kind = JoinKind::Inner;
      else if (is_keyword(t, "LEFT"))
        kind = JoinKind::Left;
      else if (is_keyword(t, "RIGHT"))
        kind = JoinKind::Right;
      else if (is_keyword(t, "JOIN"))
        syntax_error(t, sql_, "say INNER JOIN, LEFT JOIN or RIGHT JOIN");
      else if (is_keyword(t, "FULL") || is_keyword(t, "CROSS"))
        syntax_error(t, sql_, "only INNER, LEFT and RIGHT joins exist");
      else
        return left;
      const size_t pos = next().pos;
      if (kind != JoinKind::Inner && is_keyword(peek(), "OUTER")) next();
      expect_keyword("JOIN");
      auto j = std::make_unique<Source>();
      j->is_join = true;
      j->join = kind;
      j->pos = pos;
      j->left = std::move(left);
      j->right = source_primary();
      expect_keyword("ON");
      j->on = expr();
      left = std::move(j);
    }
  }

  SourcePtr source_primary() {
    Nest n(*this);
    auto s = std::make_unique<Source>();
    s->pos = peek().pos;
    if (peek().kind == TokenKind::Symbol && peek().text == "(" && is_keyword(peek(1), "SELECT")) {
      next();  // (SELECT ...) [AS] alias: a derived table
      s->derived = subselect();
    } else if (symbol("(")) {
      SourcePtr j = join_chain();
      expect_symbol(")");
      return j;
    } else if (peek().kind == TokenKind::Bracketed && peek(1).kind == TokenKind::Symbol &&
               peek(1).text == "." && looks_like_select(peek().text)) {
      // [SELECT ...]. [AS] alias: the form Access stores a derived table in.
      const Token& t = next();
      next();
      s->derived = bracketed_select(t);
    } else {
      s->name = name("a table or query name");
      if (peek().kind == TokenKind::Symbol && peek().text == ".")
        syntax_error(peek(), sql_, "tables of other databases are not supported");
    }
    if (++sources_ > static_cast<int>(limits::kSources))
      limits::exceeded("more than 32 tables in one SELECT (at position " + std::to_string(s->pos + 1) + ")");
    if (is_keyword(peek(), "AS")) {
      next();
      s->alias = name("an alias after AS");
    } else if (is_name(peek())) {
      s->alias = next().text;
    }
    return s;
  }

  static bool looks_like_select(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n' || text[i] == '\t')) ++i;
    return text.size() >= i + 7 && names_equal(text.substr(i, 6), "SELECT") &&
           !is_name_char(static_cast<unsigned char>(text[i + 6]));
  }

  // The SELECT inside the brackets of `t`, read as a statement of its own.
  std::shared_ptr<const SelectStmt> bracketed_select(const Token& t) {
    if (nesting_ > kMaxNesting / 2) syntax_error(t, sql_, "the statement is nested too deeply");
    Parser inner(sql_, t.pos + 1, t.text.size());
    inner.nesting_ = nesting_;
    auto st = std::make_shared<SelectStmt>();
    st->pos = t.pos + 1;
    inner.select_body(*st);
    if (inner.peek().kind == TokenKind::Symbol && inner.peek().text == ";") inner.next();
    if (inner.peek().kind != TokenKind::End)
      syntax_error(inner.peek(), sql_, "the sub-select in brackets goes on after its end");
    return st;
  }

  ExprPtr make(ExprKind k, size_t pos) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->pos = pos;
    return e;
  }
  ExprPtr binary(Op op, ExprPtr a, ExprPtr b, size_t pos) {
    auto e = make(ExprKind::Binary, pos);
    e->op = op;
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
  }

  // Adds `rhs` to the chain `e` of one precedence level: the first operator
  // makes the chain's node (and sets `chained`), each later one adds an
  // operand to it, so that a chain is one node however long it is.
  void chain(ExprPtr& e, bool& chained, Op op, ExprPtr rhs, size_t pos) {
    if (!chained) {
      e = binary(op, std::move(e), std::move(rhs), pos);
      chained = true;
      return;
    }
    if (op != e->op && e->ops.empty()) e->ops.assign(e->args.size() - 1, e->op);
    if (!e->ops.empty()) e->ops.push_back(op);
    e->args.push_back(std::move(rhs));
  }

  // Nesting (parentheses, NOT, signs, sub-selects) is bounded, so that a
  // damaged or hostile text is refused rather than exhausting the stack.
  static constexpr int kMaxNesting = 200;
  struct Nest {
    Parser& p;
    explicit Nest(Parser& parser) : p(parser) {
      if (++p.nesting_ > kMaxNesting) syntax_error(p.peek(), p.sql_, "the statement is nested too deeply");
    }
    ~Nest() { --p.nesting_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
  };

  ExprPtr expr() {
    Nest n(*this);
    return imp_expr();
  }

  // Lowest first: Imp, Eqv, Xor, Or, And, Not.
  ExprPtr imp_expr() {
    ExprPtr e = eqv_expr();
    bool chained = false;
    while (is_keyword(peek(), "IMP")) {
      const size_t pos = next().pos;
      chain(e, chained, Op::Imp, eqv_expr(), pos);
    }
    return e;
  }
  ExprPtr eqv_expr() {
    ExprPtr e = xor_expr();
    bool chained = false;
    while (is_keyword(peek(), "EQV")) {
      const size_t pos = next().pos;
      chain(e, chained, Op::Eqv, xor_expr(), pos);
    }
    return e;
  }
  ExprPtr xor_expr() {
    ExprPtr e = or_expr();
    bool chained = false;
    while (is_keyword(peek(), "XOR")) {
      const size_t pos = next().pos;
      chain(e, chained, Op::Xor, or_expr(), pos);
    }
    return e;
  }

  ExprPtr or_expr() {
    ExprPtr e = and_expr();
    bool chained = false;
    while (is_keyword(peek(), "OR")) {
      const size_t pos = next().pos;
      chain(e, chained, Op::Or, and_expr(), pos);
    }
    return e;
  }
  ExprPtr and_expr() {
    ExprPtr e = not_expr();
    bool chained = false;
    while (is_keyword(peek(), "AND")) {
      const size_t pos = next().pos;
      chain(e, chained, Op::And, not_expr(), pos);
    }
    return e;
  }
  ExprPtr not_expr() {
    Nest n(*this);
    if (is_keyword(peek(), "NOT")) {
      const size_t pos = next().pos;
      auto e = make(ExprKind::Unary, pos);
      e->op = Op::Not;
      e->args.push_back(not_expr());
      return e;
    }
    return comparison();
  }

  ExprPtr comparison() {
    ExprPtr left = concat();
    const Token& t = peek();
    if (t.kind == TokenKind::Symbol) {
      static constexpr std::pair<std::string_view, Op> kOps[] = {
          {"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt}, {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
      for (auto [s, op] : kOps)
        if (t.text == s) {
          const size_t pos = next().pos;
          ExprPtr e = binary(op, std::move(left), concat(), pos);
          if (peek().kind == TokenKind::Symbol &&
              (peek().text == "=" || peek().text == "<>" || peek().text == "<" || peek().text == ">" ||
               peek().text == "<=" || peek().text == ">="))
            syntax_error(peek(), sql_, "comparisons do not chain; use AND");
          return e;
        }
      return left;
    }
    if (is_keyword(t, "IS")) {
      const size_t pos = next().pos;
      auto e = make(ExprKind::IsNull, pos);
      if (is_keyword(peek(), "NOT")) {
        next();
        e->negated = true;
      }
      expect_keyword("NULL");
      e->args.push_back(std::move(left));
      return e;
    }
    bool negated = false;
    size_t pos = t.pos;
    if (is_keyword(t, "NOT") &&
        (is_keyword(peek(1), "LIKE") || is_keyword(peek(1), "IN") || is_keyword(peek(1), "BETWEEN"))) {
      next();
      negated = true;
    }
    if (is_keyword(peek(), "LIKE")) {
      pos = next().pos;
      auto e = make(ExprKind::Like, pos);
      e->negated = negated;
      e->args.push_back(std::move(left));
      e->args.push_back(concat());
      return e;
    }
    if (is_keyword(peek(), "IN")) {
      pos = next().pos;
      auto e = make(ExprKind::In, pos);
      e->negated = negated;
      e->args.push_back(std::move(left));
      expect_symbol("(");
      if (is_keyword(peek(), "SELECT")) {
        e->sub = subselect();
        return e;
      }
      e->args.push_back(expr());
      while (symbol(",")) e->args.push_back(expr());
      expect_symbol(")");
      return e;
    }
    if (is_keyword(peek(), "BETWEEN")) {
      pos = next().pos;
      auto e = make(ExprKind::Between, pos);
      e->negated = negated;
      e->args.push_back(std::move(left));
      e->args.push_back(concat());
      expect_keyword("AND");
      e->args.push_back(concat());
      return e;
    }
    return left;
  }

  ExprPtr concat() {
    ExprPtr e = additive();
    bool chained = false;
    while (peek().kind == TokenKind::Symbol && peek().text == "&") {
      const size_t pos = next().pos;
      chain(e, chained, Op::Concat, additive(), pos);
    }
    return e;
  }
  // Lowest first: + -, Mod, \, * /, unary - and +, ^ (so -2^2 is -4).
  ExprPtr additive() {
    ExprPtr e = modulo();
    bool chained = false;
    while (peek().kind == TokenKind::Symbol && (peek().text == "+" || peek().text == "-")) {
      const Token& t = next();
      const Op op = t.text == "+" ? Op::Add : Op::Sub;
      chain(e, chained, op, modulo(), t.pos);
    }
    return e;
  }
  ExprPtr modulo() {
    ExprPtr e = int_div();
    bool chained = false;
    while (is_keyword(peek(), "MOD")) {
      const size_t pos = next().pos;
      chain(e, chained, Op::Mod, int_div(), pos);
    }
    return e;
  }
  ExprPtr int_div() {
    ExprPtr e = multiplicative();
    bool chained = false;
    while (peek().kind == TokenKind::Symbol && peek().text == "\\") {
      const size_t pos = next().pos;
      chain(e, chained, Op::IntDiv, multiplicative(), pos);
    }
    return e;
  }
  ExprPtr multiplicative() {
    ExprPtr e = unary();
    bool chained = false;
    while (peek().kind == TokenKind::Symbol && (peek().text == "*" || peek().text == "/")) {
      const Token& t = next();
      const Op op = t.text == "*" ? Op::Mul : Op::Div;
      chain(e, chained, op, unary(), t.pos);
    }
    return e;
  }
  ExprPtr unary() {
    Nest n(*this);
    if (peek().kind == TokenKind::Symbol && (peek().text == "-" || peek().text == "+")) {
      const Token& t = next();
      ExprPtr operand = unary();
      if (t.text == "+") return operand;
      auto e = make(ExprKind::Unary, t.pos);
      e->op = Op::Neg;
      e->args.push_back(std::move(operand));
      return e;
    }
    return power();
  }
  ExprPtr power() {
    ExprPtr e = primary();
    bool chained = false;
    while (peek().kind == TokenKind::Symbol && peek().text == "^") {
      const size_t pos = next().pos;
      ExprPtr rhs;
      if (peek().kind == TokenKind::Symbol && peek().text == "-") {  // 2^-1
        const size_t at = next().pos;
        rhs = make(ExprKind::Unary, at);
        rhs->op = Op::Neg;
        rhs->args.push_back(primary());
      } else {
        rhs = primary();
      }
      chain(e, chained, Op::Pow, std::move(rhs), pos);
    }
    return e;
  }

  ExprPtr literal(Value v, size_t pos) {
    auto e = make(ExprKind::Literal, pos);
    e->value = std::move(v);
    return e;
  }

  ExprPtr primary() {
    const Token& t = peek();
    switch (t.kind) {
      case TokenKind::Integer: {
        next();
        int64_t v = 0;
        auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
        if (ec == std::errc() && p == t.text.data() + t.text.size() && v <= INT32_MAX) {
          Value val{ColumnType::Long, false, v, 0, {}};
          return literal(std::move(val), t.pos);
        }
        // Beyond the Long range the literal is a Double, as in Jet.
        errno = 0;
        const double d = std::strtod(t.text.c_str(), nullptr);
        if (errno == ERANGE) syntax_error(t, sql_, "the number is out of range");
        Value val{ColumnType::Double, false, 0, d, {}};
        return literal(std::move(val), t.pos);
      }
      case TokenKind::Decimal: {
        next();
        errno = 0;
        const double d = std::strtod(t.text.c_str(), nullptr);
        if (errno == ERANGE) syntax_error(t, sql_, "the number is out of range");
        return literal(Value{ColumnType::Double, false, 0, d, {}}, t.pos);
      }
      case TokenKind::String:
        next();
        return literal(Value{ColumnType::Text, false, 0, 0, t.text}, t.pos);
      case TokenKind::Date: {
        auto d = parse_date_text(t.text);
        if (!d) syntax_error(t, sql_, "not a date");
        next();
        return literal(Value{ColumnType::DateTime, false, 0, *d, {}}, t.pos);
      }
      case TokenKind::Question: {
        next();
        auto e = make(ExprKind::Param, t.pos);
        e->param_index = positional_++;
        return e;
      }
      case TokenKind::Symbol:
        if (t.text == "(") {
          next();
          if (is_keyword(peek(), "SELECT")) {
            auto e = make(ExprKind::Subquery, t.pos);
            e->sub = subselect();
            return e;
          }
          ExprPtr e = expr();
          expect_symbol(")");
          return e;
        }
        syntax_error(t, sql_, "expected a value");
      case TokenKind::Word:
        for (auto [word, truth] : {std::pair{"TRUE", true},
                                   {"FALSE", false},
                                   {"YES", true},
                                   {"NO", false},
                                   {"ON", true},
                                   {"OFF", false}})
          if (is_keyword(t, word)) {
            next();
            return literal(make_truth(truth), t.pos);
          }
        if (is_keyword(t, "NULL")) {
          next();
          return literal(Value::make_null(ColumnType::Long), t.pos);
        }
        if (is_keyword(t, "EXISTS")) {
          next();
          auto e = make(ExprKind::Exists, t.pos);
          expect_symbol("(");
          if (!is_keyword(peek(), "SELECT")) syntax_error(peek(), sql_, "expected SELECT after EXISTS (");
          e->sub = subselect();
          return e;
        }
        // Left(, Right(, Asc(: the functions, not the keywords.
        if (peek(1).kind == TokenKind::Symbol && peek(1).text == "(" &&
            (!reserved(t) || find_function(t.text)))
          return call();
        if (reserved(t)) syntax_error(t, sql_, "expected a value");
        [[fallthrough]];
      case TokenKind::Bracketed:
        return column_ref();
      case TokenKind::End:
        syntax_error(t, sql_, "the statement ends too soon");
    }
    syntax_error(t, sql_, "expected a value");
  }

  static Value make_truth(bool b) { return Value{ColumnType::Boolean, false, b ? 1 : 0, 0, {}}; }

  // name(args); Count(*).
  ExprPtr call() {
    const Token& t = next();
    auto e = make(ExprKind::Call, t.pos);
    e->name = t.text;
    expect_symbol("(");
    if (symbol(")")) return e;
    if (peek().kind == TokenKind::Symbol && peek().text == "*" && peek(1).kind == TokenKind::Symbol &&
        peek(1).text == ")") {
      next();
      next();
      e->star = true;
      return e;
    }
    e->args.push_back(expr());
    while (symbol(",")) e->args.push_back(expr());
    expect_symbol(")");
    return e;
  }

  // A name: column, table.column, table!column; with more parts
  // ([Forms]![f]![c], [sub].Form![c]) the name of a parameter, as Jet reads
  // a reference to a form that is not open.
  ExprPtr column_ref() {
    const Token& t = next();
    auto e = make(ExprKind::Column, t.pos);
    std::vector<std::string> parts{t.text};
    std::string seps;
    // After a dot or a bang a word is a name even when it is a reserved
    // word elsewhere: meses.Desc is the column Desc.
    while (peek().kind == TokenKind::Symbol && (peek().text == "." || peek().text == "!") &&
           (peek(1).kind == TokenKind::Word || peek(1).kind == TokenKind::Bracketed)) {
      seps += next().text;
      parts.push_back(next().text);
    }
    if (peek().kind == TokenKind::Symbol && peek().text == "(")
      syntax_error(peek(), sql_, "'" + parts.back() + "' is not a function");
    if (parts.size() == 1) {
      e->name = std::move(parts[0]);
    } else if (parts.size() == 2) {
      e->qualifier = std::move(parts[0]);
      e->name = std::move(parts[1]);
      e->sep = seps[0];
    } else {
      e->kind = ExprKind::Param;
      e->name = parts[0];
      for (size_t i = 1; i < parts.size(); ++i) e->name += seps[i - 1] + parts[i];
    }
    return e;
  }

  std::string_view sql_;
  std::vector<Token> toks_;
  size_t at_ = 0;
  int nesting_ = 0;
  int positional_ = 0;
  int sources_ = 0;  // tables and queries named by the SELECT being read
};

}  // namespace

SelectStmt parse_select(std::string_view sql) {
  return Parser(sql).statement();
}

bool looks_like_statement(std::string_view source) {
  size_t i = 0;
  while (i < source.size() &&
         (source[i] == ' ' || source[i] == '\t' || source[i] == '\r' || source[i] == '\n'))
    ++i;
  if (i < source.size() && source[i] == '(') return true;
  size_t j = i;
  while (j < source.size() &&
         ((source[j] >= 'A' && source[j] <= 'Z') || (source[j] >= 'a' && source[j] <= 'z')))
    ++j;
  const std::string_view word = source.substr(i, j - i);
  // A keyword followed by more of a name ("select_all", "Selección") is a name.
  if (j < source.size() && (is_name_char(static_cast<unsigned char>(source[j])))) return false;
  for (std::string_view kw :
       {"SELECT", "PARAMETERS", "DELETE", "UPDATE", "INSERT", "TRANSFORM", "CREATE", "DROP", "ALTER"})
    if (names_equal(word, kw)) return true;
  return false;
}

}  // namespace jet::query
