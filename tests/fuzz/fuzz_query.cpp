// libFuzzer target: any text run as a record source (a table or query name,
// or a Jet SQL statement) over two builder-made databases (the client
// tables with their saved TrabaCLI3, and a table of every type with joins
// and saved queries), and over the Access-made corpus files (the folder
// MARLOVENT_CORPUS names, or "corpus" beside MARLOVENT_FIXTURES). Every row's every field is read.
// The rules on any text:
// - only jet::Error may come out: no other exception (std::bad_alloc among
//   them), no crash, no undefined behaviour;
// - an evaluation holds a bounded amount of values and meets a bounded
//   number of rows (both set low here, so that a cross product of a few
//   tables is refused before it is slow).
//
// With MARLOVENT_QUERY_SEEDS=DIR it writes the SQL of every saved query of
// those databases into DIR, one file each, and exits: scripts/test seeds
// the fuzzer with them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "jet/error.h"
#include "jet/query/engine.h"
#include "jet/query/recordset.h"
#include "jet/query/saved_query.h"
#include "jet/storage/file.h"
#include "jet/store/table_store.h"
#include "jet/write/row_deleter.h"
#include "tests/jet/query_db.h"

namespace {

namespace fs = std::filesystem;

// Rows read per record set: enough to reach every operator, few enough to
// keep each run short.
constexpr size_t kRows = 200;

class NoDeletions final : public jet::RowDeleter {
 public:
  size_t delete_row(const jet::TableDef&, jet::RowId) override { std::abort(); }
  void deletions_done() override {}
};

struct Db {
  std::unique_ptr<jet::TableStore> store;
  std::unique_ptr<jet::query::QueryEngine> engine;
};

std::vector<Db>& databases() {
  static std::vector<Db> dbs;
  return dbs;
}

void open_db(const fs::path& path) {
  Db db;
  db.store = std::make_unique<jet::TableStore>(jet::open_file(path, jet::OpenMode::ReadOnly));
  db.engine = std::make_unique<jet::query::QueryEngine>(*db.store);
  db.engine->held_limit = 64u << 20;
  db.engine->rows_limit = 200000;
  databases().push_back(std::move(db));
}

void write_seeds(const fs::path& dir) {
  fs::create_directories(dir);
  int n = 0;
  for (const Db& db : databases())
    for (const auto& q : jet::query::rebuild_queries(db.store->stored_queries())) {
      std::ofstream(dir / ("saved-" + std::to_string(n++) + ".sql"), std::ios::binary) << q.sql;
      std::ofstream(dir / ("name-" + std::to_string(n++) + ".sql"), std::ios::binary) << q.name;
    }
  std::printf("fuzz_query: %d seeds written to %s\n", n, dir.string().c_str());
}

void run(jet::query::QueryEngine& engine, std::string_view source) {
  static NoDeletions deleter;
  jet::Params params;
  params.positional = {querytest::L(1), querytest::T("2"), querytest::D(3.5)};
  params.set("p", querytest::L(7));
  jet::Recordset rs(engine, deleter, source, params);
  size_t n = 0;
  for (rs.move_first(); !rs.eof() && n < kRows; rs.move_next(), ++n)
    for (size_t i = 0; i < rs.fields().size(); ++i) (void)rs.field(i);
  (void)rs.record_count();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const fs::path dir = fs::temp_directory_path() / ("fuzz_query-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  querytest::build_clients(dir / "clientes.mdb", jet::Version::Jet4, false);
  querytest::build_misc(dir / "misc.mdb", jet::Version::Jet3);
  open_db(dir / "clientes.mdb");
  open_db(dir / "misc.mdb");
  // The corpus lies beside the fixtures unless told.
  fs::path corpus;
  if (const char* c = std::getenv("MARLOVENT_CORPUS"))
    corpus = c;
  else if (const char* f = std::getenv("MARLOVENT_FIXTURES"))
    corpus = fs::path(f).parent_path() / "corpus";
  std::error_code ec;
  if (!corpus.empty() && fs::is_directory(corpus, ec))
    for (const auto& e : fs::directory_iterator(corpus))
      if (e.path().extension() == ".mdb") open_db(e.path());
  std::atexit([] {
    databases().clear();
    std::error_code ec;
    fs::remove_all(dir, ec);
  });
  if (const char* seeds = std::getenv("MARLOVENT_QUERY_SEEDS")) {
    write_seeds(seeds);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  for (Db& db : databases()) {
    try {
      run(*db.engine, source);
    } catch (const jet::Error&) {
      // refused: the rule is that nothing but jet::Error comes out
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fuzz_query: a %s escaped: %s\n", typeid(e).name(), e.what());
      std::abort();
    }
  }
  return 0;
}
