// Client databases for the tests of the job handlers, made with the engine's
// builder from plain rows (NULLs included), and what the purge must do to
// them, worked out from those rows alone as Jet would select them.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "jet/build/builder.h"
#include "jet/data/make_value.h"
#include "jet/database.h"
#include "tools/mkclientes/clientes_schema.h"

namespace apptest {

struct JobClient {
  int32_t code = 0;
  std::optional<std::string> clies;  // nullopt: NULL
};

struct JobRow {
  std::optional<int32_t> codcli;
  std::optional<std::string> codtra;
  std::optional<int32_t> planing;
  bool operator<(const JobRow& o) const {
    return std::tie(codcli, codtra, planing) < std::tie(o.codcli, o.codtra, o.planing);
  }
  bool operator==(const JobRow& o) const = default;
};

// A row of TrabaCLI3.
struct ClientJobRow {
  std::optional<int32_t> clicod;
  std::optional<std::string> clies;
  std::optional<std::string> codtra;
  std::optional<int32_t> planing;
};

struct JobDbShape {
  std::vector<JobClient> clients;
  std::vector<JobRow> jobs;      // trabajos; its id column numbers them 1, 2, ...
  bool trabacli3_table = false;  // else the saved inner join of clientes and trabajos
  // The saved join as Access's query designer writes it (DISTINCTROW,
  // aliases, a calculated field, a WHERE and an ORDER BY of its own), with
  // the same rows in the same order as the plain join.
  bool trabacli3_designer = false;
  // The saved TrabaCLI3 as given instead (a hostile or unlucky one).
  std::optional<jet::QueryDesign> trabacli3_query;
  // TrabaCLI3 as a table: rows after the join's, which no job needs to match.
  std::vector<ClientJobRow> extra_rows;
  jet::Version version = jet::Version::Jet4;
  bool job_indexes = true;  // trabajos' primary key on id, codcli, codtra and (codcli, codtra)
  // Ids of jobs that a row of facturas refers to, through an enforced
  // relationship without cascade: the engine refuses to delete them.
  std::vector<int32_t> invoiced;
  uint32_t encoding_key = 0;  // not 0: the file is encoded (as "Encrypt Database" leaves it)
  // Tables of one column made before the others (so that those others'
  // definitions lie further into the file) and after them.
  std::vector<std::string> tables_before, tables_after;
};

inline bool same_text_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// TrabaCLI3's rows: the inner join in the order of the jobs, then the extra
// rows of a table.
inline std::vector<ClientJobRow> client_job_rows(const JobDbShape& s) {
  std::vector<ClientJobRow> out;
  for (const JobRow& j : s.jobs) {
    for (const JobClient& c : s.clients)
      if (j.codcli && c.code == *j.codcli) out.push_back({c.code, c.clies, j.codtra, j.planing});
  }
  if (s.trabacli3_table) out.insert(out.end(), s.extra_rows.begin(), s.extra_rows.end());
  return out;
}

// The rows the purge walks: planing 0 and a status that is not "A", Jet's
// way (case ignored; NULL never matches).
inline std::vector<ClientJobRow> walked_rows(const std::vector<ClientJobRow>& trabacli3) {
  std::vector<ClientJobRow> out;
  for (const ClientJobRow& r : trabacli3)
    if (r.planing && *r.planing == 0 && r.clies && !same_text_ignoring_case(*r.clies, "A")) out.push_back(r);
  return out;
}

// The jobs a purge deletes from `jobs`, in the order of the walk over
// `trabacli3`: for each walked row with a client code, the first job left
// that is pending and carries its client code and its job code (case
// ignored; a NULL job code shows as the empty text, which no NULL job code
// equals). `left` receives the jobs that stay.
inline std::vector<JobRow> expected_deletions(const std::vector<ClientJobRow>& trabacli3,
                                              std::vector<JobRow> jobs, std::vector<JobRow>* left = nullptr) {
  std::vector<JobRow> deleted;
  for (const ClientJobRow& r : walked_rows(trabacli3)) {
    if (!r.clicod) continue;
    const std::string code = r.codtra.value_or("");
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](const JobRow& j) {
      return j.planing && *j.planing == 0 && j.codcli == r.clicod && j.codtra &&
             same_text_ignoring_case(*j.codtra, code);
    });
    if (it == jobs.end()) continue;
    deleted.push_back(*it);
    jobs.erase(it);
  }
  if (left) *left = jobs;
  return deleted;
}

inline jet::Value opt_long(const std::optional<int32_t>& v) {
  return v ? jet::make_long(*v) : jet::null_value(jet::ColumnType::Long);
}
inline jet::Value opt_text(const std::optional<std::string>& v) {
  return v ? jet::make_text(*v) : jet::null_value(jet::ColumnType::Text);
}

inline void make_job_db(const std::filesystem::path& path, const JobDbShape& s) {
  using jet::ColumnType;
  jet::BuildOptions options;
  options.version = s.version;
  options.creation_date = 45000;
  options.encoding_key = s.encoding_key;
  jet::Builder b(path, options);
  jet::TableDesign clientes{"clientes", {{"CLICOD", ColumnType::Long}, {"clies", ColumnType::Text, 1}}, {}};
  clientes.indexes = {{"PrimaryKey", {{"CLICOD"}}, true}};
  jet::TableDesign trabajos{"trabajos",
                            {{"id", ColumnType::Long, 0, true},
                             {"codcli", ColumnType::Long},
                             {"codtra", ColumnType::Text, 10},
                             {"planing", ColumnType::Long}},
                            {}};
  if (s.job_indexes) trabajos.indexes = mkclientes::trabajos_indexes();
  for (const std::string& name : s.tables_before) b.add_table({name, {{"n", ColumnType::Long}}, {}});
  const auto tc = b.add_table(clientes);
  const auto tt = b.add_table(trabajos);
  std::optional<jet::Builder::TableId> tf;
  if (!s.invoiced.empty()) {
    tf = b.add_table({"facturas", {{"numero", ColumnType::Long}, {"trabajo", ColumnType::Long}}, {}});
    b.add_relationship({"", "facturas", {"trabajo"}, "trabajos", {"id"}, true, false, false});
  }
  if (s.trabacli3_table) {
    const auto tq = b.add_table({"TrabaCLI3",
                                 {{"CLICOD", ColumnType::Long},
                                  {"clies", ColumnType::Text, 1},
                                  {"codtra", ColumnType::Text, 10},
                                  {"planing", ColumnType::Long}},
                                 {}});
    for (const ClientJobRow& r : client_job_rows(s)) {
      const jet::Value row[] = {opt_long(r.clicod), opt_text(r.clies), opt_text(r.codtra),
                                opt_long(r.planing)};
      b.add_row(tq, row);
    }
  } else {
    b.add_query(s.trabacli3_query      ? *s.trabacli3_query
                : s.trabacli3_designer ? mkclientes::trabacli3_designer_query()
                                       : mkclientes::trabacli3_query());
  }
  for (const JobClient& c : s.clients) {
    const jet::Value row[] = {jet::make_long(c.code), opt_text(c.clies)};
    b.add_row(tc, row);
  }
  for (const JobRow& j : s.jobs) {
    const jet::Value row[] = {jet::null_value(ColumnType::Long), opt_long(j.codcli), opt_text(j.codtra),
                              opt_long(j.planing)};
    b.add_row(tt, row);
  }
  int32_t numero = 1;
  for (int32_t id : s.invoiced) {
    const jet::Value row[] = {jet::make_long(numero++), jet::make_long(id)};
    b.add_row(*tf, row);
  }
  for (const std::string& name : s.tables_after) b.add_table({name, {{"n", ColumnType::Long}}, {}});
  b.finish();
}

// The rows of trabajos as they are in the file, without their ids.
inline std::vector<JobRow> job_rows_in(const std::filesystem::path& path) {
  auto db = jet::Database::open(path);
  const jet::TableDef& t = db->table("trabajos");
  std::vector<JobRow> out;
  for (const auto& row : db->read_all(t)) {
    auto l = [](const jet::Value& v) { return v.null ? std::nullopt : std::optional<int32_t>(v.i); };
    auto s = [](const jet::Value& v) { return v.null ? std::nullopt : std::optional<std::string>(v.s); };
    out.push_back({l(row[1]), s(row[2]), l(row[3])});
  }
  return out;
}

inline std::vector<JobRow> sorted(std::vector<JobRow> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace apptest
