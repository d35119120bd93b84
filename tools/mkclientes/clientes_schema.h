// What every maker of a client database shares, so that generated files,
// test databases and benchmarks describe TrabaCLI3 and trabajos' indexes
// one way: the saved query joining clientes to trabajos, and the indexes
// Access gives trabajos.
#pragma once

#include <vector>

#include "jet/builder/builder.h"

namespace mkclientes {

// TrabaCLI3 as a saved select query: every client-job pair, inner join.
inline jet::QueryDesign trabacli3_query() {
  jet::QueryDesign q;
  q.name = "TrabaCLI3";
  q.sources = {{"clientes", ""}, {"trabajos", ""}};
  q.columns = {
      {"clientes.CLICOD", ""}, {"clientes.clies", ""}, {"trabajos.codtra", ""}, {"trabajos.planing", ""}};
  q.joins = {{jet::JoinType::Inner, "clientes", "trabajos", "clientes.CLICOD = trabajos.codcli"}};
  return q;
}

// TrabaCLI3 as Access's query designer writes it: DISTINCTROW, aliases,
// calculated fields, nested parentheses, a WHERE and an ORDER BY of its
// own; the same rows in the same order as the plain join (its WHERE holds
// for every row of the join, its ORDER BY is the jobs' own order).
inline jet::QueryDesign trabacli3_designer_query() {
  jet::QueryDesign q;
  q.name = "TrabaCLI3";
  q.sources = {{"clientes", "c"}, {"trabajos", "t"}};
  q.columns = {{"c.CLICOD", ""},
               {"c.clies", ""},
               {"t.codtra", ""},
               {"t.planing", ""},
               {"[c].[CLICOD] & \"-\" & Nz([t].[codtra],\"\")", "Clave"},
               {"IIf(IsNull([t].[planing]),No,[t].[planing]=0)", "Pendiente"}};
  q.joins = {{jet::JoinType::Inner, "c", "t", "[c].[CLICOD]=[t].[codcli]"}};
  q.where = "((([t].[codcli]) Is Not Null) AND ((Len([c].[CLICOD] & \"\"))>0))";
  q.order_by = {{"[t].[id]", false}};
  q.distinct_row = true;
  return q;
}

// trabajos' primary key on id and its indexes codcli, codtra, codclicodtra.
inline std::vector<jet::IndexDesign> trabajos_indexes() {
  return {{"PrimaryKey", {{"id"}}, true},
          {"codcli", {{"codcli"}}},
          {"codtra", {{"codtra"}}},
          {"codclicodtra", {{"codcli"}, {"codtra"}}}};
}

}  // namespace mkclientes
