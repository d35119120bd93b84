// Small client databases for the application's tests, made with the engine's
// builder: clientes, trabajos and TrabaCLI3 (a saved join query or a table),
// each part optional so that every start-up failure has its file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

struct ClientJob {
  std::optional<int> clicod;  // nullopt: NULL
  std::string codtra;
  int planing = 0;
  std::string clies = "B";
  // TrabaCLI3 as a table whose CLICOD is a text: the text of this row (empty:
  // the digits of clicod).
  std::string clicod_text = "";
};

// TrabaCLI3 a saved join query, a table, missing, or a table that lacks
// CLICOD, lacks clies, or holds CLICOD as a text.
enum class TrabaCLI3Kind {
  Query,
  Table,
  Missing,
  TableWithoutCLICOD,
  TableWithoutClies,
  TableWithTextCLICOD
};

struct ClientDbShape {
  std::vector<ClientJob> rows = {{1, "AV-1", 0, "B"}, {2, "Ñ-01", 0, "A"}, {3, "X", 1, "B"}};
  bool with_trabajos = true;
  TrabaCLI3Kind trabacli3 = TrabaCLI3Kind::Query;
  bool jet3 = false;
};

// Writes a new database at `path` (replacing what is there).
void make_client_db(const std::filesystem::path& path, const ClientDbShape& shape = {});

}  // namespace apptest
