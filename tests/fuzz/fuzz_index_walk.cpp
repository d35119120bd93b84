// libFuzzer target: open any bytes as a database and walk every real index of
// every user table: the leaf chain in key order, the whole tree, seeks by a
// number, and the row behind each entry (located, decoded, its key rebuilt).
// Only jet::Error may come out; anything else is a bug in the engine.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/index/index_cursor.h"
#include "jet/index/key_encoding.h"
#include "jet/rows/row_decoder.h"
#include "jet/rows/table_scan.h"
#include "jet/storage/file.h"
#include "jet/storage/guarded.h"

namespace {

// Rows looked up per index: enough to reach every kind of entry, few enough
// to keep each input fast.
constexpr size_t kRowsPerIndex = 2000;

// Runs one step; a jet::Error ends only that step.
template <class F>
void step(const jet::Pager& pager, F&& fn) {
  try {
    jet::guarded(pager, fn);
  } catch (const jet::Error&) {
  }
}

void walk(const jet::Database& db, const jet::TableDef& t, const jet::RealIndex& ix) {
  const jet::Pager& pager = jet::pager_of(db);
  step(pager, [&] {
    jet::IndexCursor c(pager, t, ix);
    c.seek_first();
    jet::RowDecoder dec(pager, t);
    std::vector<jet::Value> row;
    for (size_t n = 0; c.next(); ++n) {
      if (n >= kRowsPerIndex) continue;
      const jet::RowId id = c.current().row;
      step(pager, [&] {
        const jet::RowLocation loc = jet::locate_row(pager, t, id);
        dec.decode(loc.bytes, loc.data_page, row);
        (void)jet::encode_index_key(pager.header(), t, ix, row);
      });
    }
  });
  step(pager, [&] {
    jet::walk_index_tree(pager, t, ix,
                         [](const jet::IndexPage&, std::span<const jet::IndexPathStep>) { return true; });
  });
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{1000}})
    step(pager, [&] { (void)jet::rows_with_number(pager, t, ix, v); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto db = jet::Database::open(jet::memory_file("fuzz.mdb", std::span<const uint8_t>(data, size)));
    for (const jet::CatalogEntry* e : db->catalog().user_tables()) {
      const jet::TableDef* t = nullptr;
      try {
        t = &db->table(e->name);
      } catch (const jet::Error&) {
        continue;
      }
      for (const jet::RealIndex& ix : t->real_indexes) walk(*db, *t, ix);
    }
  } catch (const jet::Error&) {
    // Damaged input reported cleanly.
  }
  return 0;
}
