// The client database of the office program, generated: tables clientes and
// trabajos with their indexes and TrabaCLI3 (a saved query, or a table of
// the join's rows), Spanish data with accents, a share of inactive clients
// and pending jobs, and optionally the rows that test one rule apiece.
// The same options and seed always give the same file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "jet/storage/format.h"

namespace mkclientes {

struct Options {
  jet::Version version = jet::Version::Jet4;
  int clients = 30;
  int jobs = 120;
  uint64_t seed = 1;
  bool edge_cases = false;      // the edge rows of the fixtures README
  bool query_as_table = false;  // TrabaCLI3 as a table holding the join's rows
  bool designer_query = false;  // TrabaCLI3 as the query designer writes it (same rows)
  bool job_indexes = true;      // trabajos' primary key and its indexes codcli, codtra, codclicodtra
  int pending_percent = 30;     // share of the generated jobs that are pending (planing = 0)
  bool encoded = false;         // pages encoded as "Encrypt Database" leaves them
  uint32_t encoding_key = 0;    // 0 with `encoded`: a key made from the seed
  // The file's sort order (LCID). Text keys are the order's own where the
  // engine knows them (its best reading where it is not sure of one); in
  // an order whose keys it does not know, General keys stand in for them.
  uint16_t sort_order = 1033;
};

// Whether a file of `o` carries General keys standing in for keys of its
// sort order that the engine cannot make.
bool stand_in_keys(const Options& o);

// What the file holds, counted while it was written.
struct Summary {
  int64_t clients = 0;
  int64_t jobs = 0;
  int64_t trabacli3_rows = 0;
  int64_t pending_inactive = 0;         // planing = 0 AND clies <> 'A', exact text comparison
  int64_t pending_inactive_jet_ci = 0;  // the same as Jet compares text: case ignored
  int64_t expected_deleted = 0;         // of those, the jobs the purge deletes (codtra not NULL)
};

// Builds the database at `out`. Throws jet::Error.
Summary build_clientes(const std::filesystem::path& out, const Options& options);

// The summary as one line of JSON.
std::string summary_json(const std::filesystem::path& out, const Options& options, const Summary& s);

}  // namespace mkclientes
