#include "tools/mkclientes/clientes_db.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "jet/build/builder.h"
#include "jet/data/make_value.h"
#include "jet/error.h"
#include "jet/index/text_key.h"
#include "tools/mkclientes/clientes_schema.h"
#include "tools/mkclientes/random_data.h"

namespace mkclientes {
namespace {

using jet::ColumnType;
using jet::Value;

// 2021-03-14 09:26:53: the date of the database and of the edge rows.
constexpr double kCreated = 44269.0 + (9 * 3600 + 26 * 60 + 53) / 86400.0;

struct Client {
  int32_t code;
  std::string name;
  std::optional<std::string> status;  // clies; NULL for one edge client
  double since;
  std::optional<std::string> notes;
};

struct Job {
  std::optional<int32_t> client;
  std::optional<std::string> code;
  std::optional<int32_t> planing;
  std::string description;
  std::optional<double> date;
  std::optional<int64_t> amount;
  std::optional<std::string> notes;
};

// The edge clients of the fixtures README, each testing one rule of the
// purge, and their jobs in table order.
std::vector<Client> edge_clients() {
  auto c = [](int32_t code, const char* name, std::optional<std::string> status) {
    return Client{code, name, std::move(status), kCreated, std::nullopt};
  };
  return {c(900001, "Cliente Nulo (clies NULL)", std::nullopt),
          c(900002, "Cliente Vacío (clies de longitud cero)", ""),
          c(900003, "Cliente Minúscula (clies a)", "a"),
          c(900004, "Cliente Planing Nulo", "B"),
          c(900005, "Cliente Pendiente y Planificado", "I"),
          c(900006, "Cliente Códigos Nulo y Vacío", "X"),
          c(900007, "Cliente O'Brien", "N"),
          c(900008, "Cliente Duplicado", "B"),
          c(900009, "Cliente Sin Trabajos", "I"),
          c(2147483647, "Cliente Máximo", "B"),
          c(-5, "Cliente Negativo", "B"),
          c(900011, "Cliente Mayúsculas y Minúsculas", "B"),
          c(900012, "Cliente Activo", "A"),
          c(900013, "Cliente Acentos", "B")};
}

std::vector<Job> edge_jobs() {
  auto j = [](std::optional<int32_t> client, std::optional<std::string> code,
              std::optional<int32_t> planing) {
    return Job{client, std::move(code), planing, "Trabajo de prueba", kCreated, 100000, std::nullopt};
  };
  return {j(900001, "REP", 0),        j(900002, "REV", 0),
          j(900003, "MANT", 0),       j(900004, "PINT", std::nullopt),
          j(900004, "PINT", 0),       j(900005, "ELEC", 7),
          j(900005, "ELEC", 0),       j(900006, std::nullopt, 0),
          j(900006, "", 0),           j(900007, "O'BRIEN", 0),
          j(900008, "CALD", 0),       j(900008, "CALD", 0),
          j(900008, "CALD", 3),       j(999999, "FONT", 0),
          j(std::nullopt, "FONT", 0), j(2147483647, "FONT", 0),
          j(-5, "OBRA", 0),           j(900011, "rep", 0),
          j(900011, "REP", 0),        j(900012, "REP", 0),
          j(900013, "AVERÍA", 0)};
}

Value text(const std::optional<std::string>& s) {
  return s ? jet::make_text(*s) : jet::null_value(ColumnType::Text);
}
Value memo(const std::optional<std::string>& s) {
  return s ? jet::make_memo(*s) : jet::null_value(ColumnType::Memo);
}
Value num(const std::optional<int32_t>& v) {
  return v ? jet::make_long(*v) : jet::null_value(ColumnType::Long);
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The key of an encoded database: the one asked for, else one made from the
// seed (never 0, which would mean a plain file).
static uint32_t encoding_key(const Options& o) {
  if (!o.encoded) return 0;
  if (o.encoding_key != 0) return o.encoding_key;
  const uint32_t k = static_cast<uint32_t>((o.seed + 1) * 0x9E3779B97F4A7C15ull >> 32);
  return k != 0 ? k : 0xA7B773E0u;
}

bool stand_in_keys(const Options& o) {
  return !jet::text_keys_known(o.version, o.sort_order);
}

Summary build_clientes(const std::filesystem::path& out, const Options& o) {
  if (o.clients < 1 || o.jobs < 0)
    throw jet::Error(jet::ErrorCode::InvalidArgument, "", "--clients must be at least 1");
  if (o.pending_percent < 0 || o.pending_percent > 98)
    throw jet::Error(jet::ErrorCode::InvalidArgument, "", "--pending-percent must be 0 to 98");
  Random r(o.seed);
  jet::BuildOptions bo;
  bo.version = o.version;
  bo.creation_date = kCreated;
  bo.encoding_key = encoding_key(o);
  bo.sort_order = o.sort_order;
  bo.general_keys = stand_in_keys(o);
  bo.best_keys = o.sort_order != 1033;
  jet::Builder b(out, bo);

  jet::TableDesign clientes;
  clientes.name = "clientes";
  clientes.columns = {{"CLICOD", ColumnType::Long},
                      {"nombre", ColumnType::Text, 50},
                      {"clies", ColumnType::Text, 1},
                      {"fecha_alta", ColumnType::DateTime},
                      {"notas", ColumnType::Memo}};
  clientes.indexes = {{"PrimaryKey", {{"CLICOD"}}, true}};
  jet::TableDesign trabajos;
  trabajos.name = "trabajos";
  trabajos.columns = {{"id", ColumnType::Long, 0, true},      {"codcli", ColumnType::Long},
                      {"codtra", ColumnType::Text, 10},       {"planing", ColumnType::Long},
                      {"descripcion", ColumnType::Text, 100}, {"fecha", ColumnType::DateTime},
                      {"importe", ColumnType::Currency},      {"notas", ColumnType::Memo}};
  if (o.job_indexes) trabajos.indexes = mkclientes::trabajos_indexes();
  const auto tc = b.add_table(clientes);
  const auto tt = b.add_table(trabajos);
  std::optional<jet::Builder::TableId> tq;
  if (o.query_as_table) {
    jet::TableDesign q;
    q.name = "TrabaCLI3";
    q.columns = {{"CLICOD", ColumnType::Long},
                 {"clies", ColumnType::Text, 1},
                 {"codtra", ColumnType::Text, 10},
                 {"planing", ColumnType::Long}};
    tq = b.add_table(q);
  } else {
    b.add_query(o.designer_query ? mkclientes::trabacli3_designer_query() : mkclientes::trabacli3_query());
  }

  Summary s;
  // Clients: increasing codes with gaps; the edge clients after them.
  std::vector<Client> all;
  int32_t code = static_cast<int32_t>(1000 + r.range(0, 40));
  for (int i = 0; i < o.clients; ++i) {
    Client c;
    c.code = code;
    code += static_cast<int32_t>(r.range(1, 8));
    c.name = client_name(r);
    c.status = client_status(r);
    c.since = date_between(r, 1995, 2024, 70);
    c.notes = note(r, 60, 10);
    all.push_back(std::move(c));
  }
  if (o.edge_cases)
    for (auto& c : edge_clients()) all.push_back(std::move(c));
  std::map<int32_t, std::optional<std::string>> status;
  for (const Client& c : all) {
    const Value row[] = {jet::make_long(c.code), jet::make_text(c.name), text(c.status),
                         jet::make_date(c.since), memo(c.notes)};
    b.add_row(tc, row);
    status[c.code] = c.status;
    ++s.clients;
  }

  // Jobs: random clients, so that the jobs of one client are spread
  // through the table; the edge jobs at random places, in their order.
  std::vector<Job> edges = o.edge_cases ? edge_jobs() : std::vector<Job>{};
  const int64_t total = o.jobs + static_cast<int64_t>(edges.size());
  std::vector<int64_t> edge_at;
  for (size_t i = 0; i < edges.size(); ++i) edge_at.push_back(r.range(0, total - 1));
  std::sort(edge_at.begin(), edge_at.end());
  size_t next_edge = 0;
  for (int64_t pos = 0; pos < total; ++pos) {
    Job j;
    const bool edge =
        next_edge < edges.size() &&
        (edge_at[next_edge] <= pos || total - pos <= static_cast<int64_t>(edges.size() - next_edge));
    if (edge) {
      j = edges[next_edge++];
    } else {
      j.client = all[static_cast<size_t>(r.range(0, o.clients - 1))].code;
      j.code = job_code(r);
      const int64_t x = r.range(1, 100);
      if (x <= 2) {
        j.planing = std::nullopt;
      } else if (x <= 2 + o.pending_percent) {
        j.planing = 0;
      } else {
        j.planing = static_cast<int32_t>(r.chance(60) ? r.range(1, 100) : r.range(1000, 99999));
      }
      j.description = job_description(r);
      if (!r.chance(5)) j.date = date_between(r, 2010, 2024, 20);
      if (!r.chance(5)) j.amount = amount(r);
      j.notes = note(r, 70, 8);
    }
    const Value row[] = {jet::null_value(ColumnType::Long),
                         num(j.client),
                         text(j.code),
                         num(j.planing),
                         jet::make_text(j.description),
                         j.date ? jet::make_date(*j.date) : jet::null_value(ColumnType::DateTime),
                         j.amount ? jet::make_money(*j.amount) : jet::null_value(ColumnType::Currency),
                         memo(j.notes)};
    b.add_row(tt, row);
    ++s.jobs;

    // TrabaCLI3: the inner join's row of this job, when its client exists.
    if (!j.client) continue;
    auto it = status.find(*j.client);
    if (it == status.end()) continue;
    ++s.trabacli3_rows;
    const std::optional<std::string>& clies = it->second;
    if (tq) {
      const Value join_row[] = {jet::make_long(*j.client), text(clies), text(j.code), num(j.planing)};
      b.add_row(*tq, join_row);
    }
    if (j.planing && *j.planing == 0 && clies) {
      if (*clies != "A") ++s.pending_inactive;
      if (!same_ignoring_case(*clies, "A")) {
        ++s.pending_inactive_jet_ci;
        if (j.code) ++s.expected_deleted;
      }
    }
  }
  b.finish();
  return s;
}

std::string summary_json(const std::filesystem::path& out, const Options& o, const Summary& s) {
  std::string name = out.filename().string();
  std::string esc;
  for (char c : name) {
    if (c == '"' || c == '\\') esc.push_back('\\');
    esc.push_back(c);
  }
  return "{\"file\":\"" + esc + "\",\"format\":\"" + (o.version == jet::Version::Jet3 ? "V1997" : "JET4") +
         "\",\"clients\":" + std::to_string(s.clients) + ",\"jobs\":" + std::to_string(s.jobs) +
         ",\"TrabaCLI3\":\"" + (o.query_as_table ? "table" : "query") +
         "\",\"TrabaCLI3_rows\":" + std::to_string(s.trabacli3_rows) +
         ",\"pending_inactive\":" + std::to_string(s.pending_inactive) +
         ",\"pending_inactive_jet_ci\":" + std::to_string(s.pending_inactive_jet_ci) +
         ",\"expected_deleted\":" + std::to_string(s.expected_deleted) +
         ",\"seed\":" + std::to_string(o.seed) + ",\"encoding_key\":" + std::to_string(encoding_key(o)) +
         ",\"sort_order\":" + std::to_string(o.sort_order) + ",\"keys\":\"" +
         (stand_in_keys(o) ? "general" : "order") + "\"}";
}

}  // namespace mkclientes
