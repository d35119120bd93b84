// What every maker of a client database shares, so that generated files,
// test databases and benchmarks describe TrabaCLI3 and trabajos' indexes
// one way: the saved query joining clientes to trabajos, and the indexes
// Access gives trabajos.
#pragma once

#include <vector>

#include "jet/build/builder.h"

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

// trabajos' primary key on id and its indexes codcli, codtra, codclicodtra.
inline std::vector<jet::IndexDesign> trabajos_indexes() {
  return {{"PrimaryKey", {{"id"}}, true},
          {"codcli", {{"codcli"}}},
          {"codtra", {{"codtra"}}},
          {"codclicodtra", {{"codcli"}, {"codtra"}}}};
}

}  // namespace mkclientes
