// Every saved select, union and crosstab query of the Access-made corpus
// files, run and compared with the rows a second, independent engine gave
// (corpus/expected), minding that engine's known limits:
// - it rounds a Single to its shortest decimal text and rounds halves up,
//   so money computed from a Single discount differs by up to a cent: sums
//   and amounts compare within one cent;
// - its text ordering is not Jet's: rows compare as multisets (the order
//   of numeric keys is checked separately);
// - it ignores TOP under DISTINCTROW, names the two CompanyName columns of
//   Invoices without their table, and could not run crosstabs or queries
//   over them, nor queries whose parameters it did not know: those are
//   checked against figures worked out from its other results.
// Skips when the corpus folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/query/params.h"
#include "jet/query/parser.h"
#include "jet/query/saved_query.h"
#include "tests/support/fixtures.h"
#include "tests/support/json_value.h"
#include "tools/dump/canonical_json.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;

fs::path corpus_dir() {
  const fs::path f = testsupport::fixtures_dir();
  if (f.empty()) return {};
  const fs::path c = f.parent_path() / "corpus";
  return fs::exists(c / "expected" / "manifest.json") ? c : fs::path();
}

#define REQUIRE_CORPUS()                                          \
  do {                                                            \
    if (corpus_dir().empty()) GTEST_SKIP() << "no shared corpus"; \
  } while (0)

Json read_json(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  return testsupport::parse_json(text);
}

// A value as compared: numbers (a boolean is -1/0, a text that reads as a
// number is that number), other texts as they are, NULL.
struct Cell {
  enum Kind { Null, Number, Text } kind = Null;
  double n = 0;
  std::string s;
};

Cell cell_of(const Json& j) {
  Cell c;
  switch (j.kind) {
    case Json::Kind::Null:
      return c;
    case Json::Kind::Bool:
      c.kind = Cell::Number;
      c.n = j.b ? -1 : 0;
      return c;
    case Json::Kind::Number:
      c.kind = Cell::Number;
      c.n = j.n;
      return c;
    case Json::Kind::String: {
      char* end = nullptr;
      const double d = std::strtod(j.s.c_str(), &end);
      if (!j.s.empty() && end == j.s.c_str() + j.s.size() && j.s.find_first_of("xX") == std::string::npos) {
        c.kind = Cell::Number;
        c.n = d;
      } else {
        c.kind = Cell::Text;
        c.s = j.s;
      }
      return c;
    }
    default:
      c.kind = Cell::Text;
      c.s = "(composite)";
      return c;
  }
}

Cell cell_of(const jet::Value& v) {
  return cell_of(testsupport::parse_json(jetdump::value_json(v)));
}

using Row = std::vector<Cell>;

bool cells_match(const Cell& a, const Cell& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == Cell::Number) return std::fabs(a.n - b.n) <= 0.0101;
  return a.s == b.s;
}

// The part of a row that must be equal exactly: its texts, NULLs, and
// whole numbers (ids); rows are matched within groups of the same part.
std::string exact_part(const Row& r) {
  std::string k;
  for (const auto& c : r) {
    if (c.kind == Cell::Text)
      k += "T" + c.s;
    else if (c.kind == Cell::Null)
      k += "N";
    else if (c.n == std::floor(c.n) && std::fabs(c.n) < 1e6)
      k += "I" + std::to_string(static_cast<int64_t>(c.n));
    else
      k += "D";
    k.push_back('\x1f');
  }
  return k;
}

// Whether `got` and `want` hold the same rows in any order (numbers within
// a cent); describes the first difference in `why`.
bool same_rows(const std::vector<Row>& got, const std::vector<Row>& want, std::string& why) {
  if (got.size() != want.size()) {
    why = std::to_string(got.size()) + " rows, expected " + std::to_string(want.size());
    return false;
  }
  std::multimap<std::string, size_t> pool;
  for (size_t i = 0; i < got.size(); ++i) pool.emplace(exact_part(got[i]), i);
  std::vector<bool> used(got.size(), false);
  for (const auto& w : want) {
    // A whole number in one may be a fraction within a cent in the other
    // (440 against 439.9999): look at the exact group first, then anywhere.
    bool found = false;
    auto [lo, hi] = pool.equal_range(exact_part(w));
    for (auto it = lo; it != hi && !found; ++it) {
      const Row& g = got[it->second];
      if (used[it->second] || g.size() != w.size()) continue;
      bool all = true;
      for (size_t c = 0; c < w.size() && all; ++c) all = cells_match(g[c], w[c]);
      if (all) used[it->second] = found = true;
    }
    for (size_t i = 0; i < got.size() && !found; ++i) {
      if (used[i] || got[i].size() != w.size()) continue;
      bool all = true;
      for (size_t c = 0; c < w.size() && all; ++c) all = cells_match(got[i][c], w[c]);
      if (all) used[i] = found = true;
    }
    if (!found) {
      why = "no row like the expected " + exact_part(w);
      return false;
    }
  }
  return true;
}

struct Result {
  std::vector<std::string> names;
  std::vector<Row> rows;
};

jet::Params params_of(const Json& list) {
  jet::Params p;
  for (const auto& item : list.items) {
    const std::string& s = item.s;
    const size_t eq = s.find('=');
    const size_t colon = s.rfind(':', eq);
    p.set(s.substr(0, colon), jet::parse_typed_value(s.substr(colon + 1, eq - colon - 1), s.substr(eq + 1)));
  }
  return p;
}

Result run(jet::Database& db, const std::string& source, const jet::Params& params) {
  auto rs = db.open_recordset(source, params);
  Result r;
  for (const auto& f : rs->fields()) r.names.push_back(f.name);
  for (rs->move_first(); !rs->eof(); rs->move_next()) {
    Row row;
    for (size_t i = 0; i < r.names.size(); ++i) row.push_back(cell_of(rs->field(i)));
    r.rows.push_back(std::move(row));
  }
  return r;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The expected result with its columns in our order: by name (the other
// engine may order them otherwise), else by position where our name is the
// expected one with its table ("Customers.CompanyName").
bool expected_in_our_order(const Json& exp, const Result& got, std::vector<Row>& out, std::string& why) {
  const Json* cols = exp.get("columns");
  const Json* rows = exp.get("rows");
  if (!cols || !rows) {
    why = "the expected file has no rows";
    return false;
  }
  std::vector<std::string> names;
  for (const auto& c : cols->items) names.push_back(lower(c.get("name")->s));
  if (names.size() != got.names.size()) {
    why = std::to_string(got.names.size()) + " columns, expected " + std::to_string(names.size());
    return false;
  }
  std::vector<size_t> from(names.size());
  for (size_t i = 0; i < got.names.size(); ++i) {
    const std::string ours = lower(got.names[i]);
    auto at = std::find(names.begin(), names.end(), ours);
    if (at == names.end()) {
      const size_t dot = ours.rfind('.');
      if (dot != std::string::npos && names[i] == ours.substr(dot + 1)) {
        from[i] = i;
        continue;
      }
      why = "no expected column for " + got.names[i];
      return false;
    }
    from[i] = static_cast<size_t>(at - names.begin());
  }
  for (const auto& r : rows->items) {
    Row row;
    for (size_t i = 0; i < from.size(); ++i) row.push_back(cell_of(r.items[from[i]]));
    out.push_back(std::move(row));
  }
  return true;
}

size_t column(const Result& r, const std::string& name) {
  for (size_t i = 0; i < r.names.size(); ++i)
    if (lower(r.names[i]) == lower(name)) return i;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

class CorpusQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    if (corpus_dir().empty()) GTEST_SKIP() << "no shared corpus";
    manifest_ = read_json(corpus_dir() / "expected" / "manifest.json");
  }
  std::unique_ptr<jet::Database> open(const std::string& file) {
    return jet::Database::open(corpus_dir() / (file + ".mdb"));
  }
  Json expected(const std::string& file, const std::string& query) {
    return read_json(corpus_dir() / "expected" / file / (query + ".json"));
  }
  Json manifest_;
};

// Queries the other engine ran in full: the same rows.
TEST_F(CorpusQueries, EverySavedQueryGivesTheExpectedRows) {
  size_t compared = 0;
  for (const auto& e : manifest_.items) {
    const std::string file = e.get("file")->s, query = e.get("query")->s;
    SCOPED_TRACE(file + ": " + query);
    const fs::path ep = corpus_dir() / "expected" / file / (query + ".json");
    auto db = open(file);
    const jet::Params params = params_of(*e.get("params"));
    Result got;
    try {
      got = run(*db, "[" + query + "]", params);
    } catch (const jet::Error& err) {
      // Those the other engine could not run either have their own checks
      // below; everything else must run.
      if (e.get("oracle_error")->kind == Json::Kind::Null) ADD_FAILURE() << err.what();
      continue;
    }
    if (e.get("oracle_error")->kind != Json::Kind::Null || !fs::exists(ep)) continue;
    if (query == "Ten Most Expensive Products") continue;  // TOP: below
    std::vector<Row> want;
    std::string why;
    if (!expected_in_our_order(expected(file, query), got, want, why)) {
      ADD_FAILURE() << why;
      continue;
    }
    EXPECT_TRUE(same_rows(got.rows, want, why)) << why;
    ++compared;
  }
  EXPECT_GE(compared, 60u);
}

// TOP 10 with DISTINCTROW: the other engine gave every product; the truth
// is its ten dearest, in descending order of price (a descending key that
// a Jet 4 file stores as "d").
TEST_F(CorpusQueries, TopTakesTheFirstRowsInDescendingOrder) {
  for (const char* file : {"kbfakt_Northwind", "mdbtestdata_nwind"}) {
    SCOPED_TRACE(file);
    auto db = open(file);
    const Result got = run(*db, "[Ten Most Expensive Products]", {});
    std::vector<Row> all;
    std::string why;
    ASSERT_TRUE(expected_in_our_order(expected(file, "Ten Most Expensive Products"), got, all, why)) << why;
    const size_t price = column(got, "UnitPrice");
    std::stable_sort(all.begin(), all.end(),
                     [&](const Row& a, const Row& b) { return a[price].n > b[price].n; });
    all.resize(10);
    EXPECT_TRUE(same_rows(got.rows, all, why)) << why;
    for (size_t i = 1; i < got.rows.size(); ++i) EXPECT_GE(got.rows[i - 1][price].n, got.rows[i][price].n);
    const Result above = run(*db, "[Products Above Average Price]", {});
    for (size_t i = 1; i < above.rows.size(); ++i) EXPECT_GE(above.rows[i - 1][1].n, above.rows[i][1].n);
  }
}

// The crosstab against the same figures grouped by hand, and the query
// over it against the crosstab's own rows.
TEST_F(CorpusQueries, CrosstabCellsAreTheGroupedSums) {
  for (const char* file : {"kbfakt_Northwind", "mdbtestdata_nwind"}) {
    SCOPED_TRACE(file);
    auto db = open(file);
    const Result xt = run(*db, "[Quarterly Orders by Product]", {});
    ASSERT_EQ(xt.names, (std::vector<std::string>{"ProductName", "CustomerID", "OrderYear", "Qtr 1", "Qtr 2",
                                                  "Qtr 3", "Qtr 4"}));
    const std::string year = std::string(file) == "kbfakt_Northwind" ? "97" : "95";
    const Result by_hand = run(
        *db,
        "SELECT Products.ProductName, Orders.CustomerID, Year(OrderDate) AS Y, DatePart('q', OrderDate) AS "
        "Q, "
        "Sum(CCur([Order Details].UnitPrice*Quantity*(1-Discount)/100)*100) AS Amount "
        "FROM Products INNER JOIN (Orders INNER JOIN [Order Details] ON Orders.OrderID = [Order "
        "Details].OrderID) ON Products.ProductID = [Order Details].ProductID "
        "WHERE Orders.OrderDate Between #1/1/" +
            year + "# And #12/31/" + year +
            "# GROUP BY Products.ProductName, Orders.CustomerID, Year(OrderDate), DatePart('q', OrderDate)",
        {});
    std::map<std::string, double> cells;
    for (const auto& r : by_hand.rows)
      cells[r[0].s + "|" + r[1].s + "|" + std::to_string(static_cast<int>(r[3].n))] = r[4].n;
    size_t filled = 0;
    for (const auto& r : xt.rows)
      for (int q = 1; q <= 4; ++q) {
        const Cell& c = r[static_cast<size_t>(2 + q)];
        const auto it = cells.find(r[0].s + "|" + r[1].s + "|" + std::to_string(q));
        if (it == cells.end()) {
          EXPECT_EQ(c.kind, Cell::Null);
          continue;
        }
        ASSERT_EQ(c.kind, Cell::Number);
        EXPECT_NEAR(c.n, it->second, 1e-9);
        ++filled;
      }
    EXPECT_EQ(filled, cells.size());  // every group is one cell
    if (std::string(file) == "kbfakt_Northwind") {
      jet::Params p;
      p.set("__CustomerID", jet::make_text("ALFKI"));
      const Result sub = run(*db, "[~sq_cQuarterly Orders~sq_cQuarterly Orders Subform]", p);
      std::vector<Row> want;
      for (const auto& r : xt.rows)
        if (r[1].s == "ALFKI") want.push_back(r);
      std::string why;
      EXPECT_FALSE(want.empty());
      EXPECT_TRUE(same_rows(sub.rows, want, why)) << why;
    }
  }
}

// Queries that read a form's control (no form is open: the control is a
// parameter of that name), checked against the rows of the queries they
// filter.
TEST_F(CorpusQueries, FormReferencesAreParameters) {
  for (const char* file : {"kbfakt_Northwind", "mdbtestdata_nwind"}) {
    SCOPED_TRACE(file);
    auto db = open(file);
    jet::Params p;
    p.set("[Forms]![Orders]![OrderID]", jet::make_long(10248));
    const Result filtered = run(*db, "[Invoices Filter]", p);
    const Result all = run(*db, "[Invoices]", {});
    std::vector<Row> want;
    const size_t id = column(all, "OrderID");
    for (const auto& r : all.rows)
      if (r[id].n == 10248) want.push_back(r);
    std::string why;
    EXPECT_EQ(want.size(), 3u);
    EXPECT_TRUE(same_rows(filtered.rows, want, why)) << why;
  }
  auto db = open("kbfakt_Northwind");
  jet::Params p;
  p.set("Forms!Sales by Year Dialog!BeginningDate", jet::parse_typed_value("date", "1997-01-01"));
  p.set("Forms![Sales by Year Dialog]!EndingDate", jet::parse_typed_value("date", "1997-12-31"));
  p.set("__Year", jet::make_text("1997"));
  const Result sub = run(*db, "[~sq_dSales by Year~sq_dSales by Year Subreport]", p);
  const Result year = run(*db, "[Sales by Year]", p);
  std::string why;
  EXPECT_EQ(sub.rows.size(), 398u);
  EXPECT_TRUE(same_rows(sub.rows, year.rows, why)) << why;
}

// The SQL rebuilt from the stored rows is the text Access shows: a Jet 4
// descending key stored as "d" is DESC, a parameter name stored with its
// brackets is bracketed once.
TEST_F(CorpusQueries, StoredFormRendersAsAccessShowsIt) {
  auto db = open("kbfakt_Northwind");
  std::map<std::string, std::string> sql;
  for (const auto& q : jet::query::read_saved_queries(jet::pager_of(*db), db->catalog())) sql[q.name] = q.sql;
  EXPECT_EQ(
      sql["Ten Most Expensive Products"],
      "SELECT DISTINCTROW TOP 10 [Products].[ProductName] AS TenMostExpensiveProducts, Products.UnitPrice\n"
      "FROM Products\nORDER BY [Products].[UnitPrice] DESC;");
  const auto starts = [&](const std::string& name, const std::string& prefix) {
    EXPECT_EQ(sql[name].rfind(prefix, 0), 0u) << sql[name];
  };
  starts("Sales by Year",
         "PARAMETERS [Forms![Sales by Year Dialog]!BeginningDate] DateTime, [Forms![Sales by Year "
         "Dialog]!EndingDate] DateTime;\nSELECT DISTINCTROW");
  starts("~sq_cCustomer Orders~sq_cCustomer Orders Subform2",
         "PARAMETERS [__Customer Orders Subform1.Form!OrderID] Value;\nSELECT DISTINCTROW *");
  for (const auto& [name, text] : sql) {
    SCOPED_TRACE(name);
    EXPECT_EQ(text.find("[["), std::string::npos);
  }
}

// Every select, union and crosstab query of both corpora runs (every row
// read), but for those that name a table or query the file lacks, which
// Access cannot run either. Parameters get a value only where the query
// declares them or reads a form's control (a name with "!", or a
// subform's link "__..."): any other name must turn out to be a column.
TEST(CorpusSavedQueries, EverySelectQueryRunsUnlessItNamesWhatTheFileLacks) {
  const fs::path corpus = testsupport::corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus";
  size_t ran = 0, lacking = 0;
  for (const fs::path& dir : {corpus, corpus.parent_path() / "corpus-es"}) {
    if (!fs::exists(dir)) continue;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".mdb") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      auto db = jet::Database::open(f);
      const auto queries = jet::query::read_saved_queries(jet::pager_of(*db), db->catalog());
      // What any query of the file declares (a query may read another's).
      jet::Params declared;
      for (const auto& q : queries) {
        using K = jet::query::QueryKind;
        if (q.kind != K::Select && q.kind != K::Union && q.kind != K::Crosstab) continue;
        for (const auto& d : jet::query::parse_select(q.sql).params) declared.set(d.name, jet::make_long(1));
      }
      for (const auto& q : queries) {
        using K = jet::query::QueryKind;
        if (q.kind != K::Select && q.kind != K::Union && q.kind != K::Crosstab) continue;
        SCOPED_TRACE(f.filename().string() + ": " + q.name);
        jet::Params params = declared;
        try {
          for (int tries = 0;; ++tries) {
            try {
              auto rs = db->open_recordset("[" + q.name + "]", params);
              for (; !rs->eof(); rs->move_next())
                for (size_t i = 0; i < rs->fields().size(); ++i) (void)rs->field(i);
              ++ran;
              break;
            } catch (const jet::Error& e) {
              const std::string& p = e.facts().field;
              const bool form = p.find('!') != std::string::npos || p.rfind("__", 0) == 0;
              if (p.empty() || !form || tries > 8 || params.find(p)) throw;
              params.set(p, jet::make_long(1));
            }
          }
        } catch (const jet::Error& e) {
          const std::string& missing = e.facts().table;
          const bool absent =
              e.code() == jet::ErrorCode::NotFound && !missing.empty() && !db->catalog().find(missing);
          if (!absent) ADD_FAILURE() << e.what();
          lacking += absent;
        }
      }
    }
  }
  EXPECT_GE(ran, 130u);
  EXPECT_LE(lacking, 2u);
}

}  // namespace
