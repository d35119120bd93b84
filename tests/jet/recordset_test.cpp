// Record sets as DAO has them: flags, moves, RecordCount, fields, Delete,
// and the application's three record sources on builder-made databases of
// both versions and on the shared client fixtures.
#include "jet/query/recordset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "jet/data/collation.h"
#include "jet/database.h"
#include "tests/jet/query_db.h"
#include "tests/support/fixtures.h"
#include "tools/dump/canonical_json.h"

namespace {

using namespace querytest;

// A row with a Null clies is not selected, since Null <> 'A' is not true.
constexpr const char* kPurgeSelection = "select * from TrabaCLI3 where planing = 0 and clies <> 'A' ";
// The number is far beyond a 32-bit integer, so the comparison must cope with it and simply match
// nothing, rather than fail with an overflow.
constexpr const char* kEmptyJobSelection =
    "select * from trabajos where planing = 0 and codcli = 99999999999999999 and codtra = 'dsdfd' ";
// Both [c] and [t] must be set by whoever opens this. Leaving them out is refused with
// InvalidArgument, as a test below checks.
constexpr const char* kRowJobSelection =
    "select * from trabajos where planing = 0 and codcli = [c] and codtra = [t]";

// Turns an expected refusal into a value that EXPECT_EQ can compare. Only jet::Error is caught, so
// any other exception escapes and fails the test.
template <class F>
jet::ErrorCode error_of(F&& f) {
  try {
    f();
  } catch (const jet::Error& e) {
    return e.code();
  }
  // Getting here means that f threw nothing. The failure is recorded at once, and the Io returned
  // after it is a code that no caller in these tests expects.
  ADD_FAILURE() << "no error";
  return jet::ErrorCode::Io;
}

std::string text_box(const jet::Value& v) {
  // What a bound text box shows: NULL as "", numbers and texts as written.
  if (v.null) return "";
  if (v.type == jet::ColumnType::Text || v.type == jet::ColumnType::Memo) return v.s;
  // Other types are read through the integer member, so this suits whole-number columns such as
  // CLICOD: a client 8 becomes "8".
  return std::to_string(v.i);
}

struct Version : ::testing::TestWithParam<jet::Version> {
  testsupport::TempDir dir;
  std::filesystem::path build(bool query_as_table) {
    // The two layouts get different file names, so one test can build both in the same directory
    // without the second running into the first.
    auto p = dir.path() / (query_as_table ? "tabla.mdb" : "consulta.mdb");
    build_clients(p, GetParam(), query_as_table);
    return p;
  }
};

TEST_P(Version, EmptySetHasBothFlagsAndNoCurrentRow) {
  auto db = jet::Database::open(build(false));
  auto rs = db->open_recordset(kEmptyJobSelection);
  EXPECT_TRUE(rs->bof());
  EXPECT_TRUE(rs->eof());
  EXPECT_EQ(rs->record_count(), 0);
  EXPECT_EQ(rs->size(), 0u);
  // Whether a set can be updated follows from its statement and not from its rows, so an empty one
  // still says yes. The five columns are known without rows as well.
  EXPECT_TRUE(rs->updatable());
  EXPECT_EQ(rs->fields().size(), 5u);
  // On an empty set every move is an error, the ones to the first and last row included. Code that
  // may meet an empty set has to test both flags before it moves.
  for (auto op : std::vector<std::function<void()>>{[&] { rs->move_first(); }, [&] { rs->move_last(); },
                                                    [&] { rs->move_next(); }, [&] { rs->move_previous(); },
                                                    [&] { rs->field("codcli"); },
                                                    [&] { rs->delete_current(); }, [&] { rs->row_id(); }})
    EXPECT_EQ(error_of(op), jet::ErrorCode::NoCurrentRow);
  // The failed calls above must leave the flags as they were.
  EXPECT_TRUE(rs->bof() && rs->eof());
}

TEST_P(Version, MovesFlagsAndRecordCountAsDao) {
  auto db = jet::Database::open(build(false));
  auto rs = db->open_recordset("select id from trabajos where codcli = 8");
  ASSERT_EQ(rs->size(), 3u);
  // A set that has rows opens on its first one, with no move_first needed.
  EXPECT_FALSE(rs->bof() || rs->eof());
  EXPECT_EQ(rs->field("ID").i, 10);  // names are case-insensitive
  EXPECT_EQ(rs->record_count(), 1);  // rows visited so far
  rs->move_last();
  EXPECT_EQ(rs->record_count(), 3);
  EXPECT_EQ(rs->field("id").i, 12);
  // Stepping off the end is allowed once and gives a state of its own, with eof set and no row to
  // read. Only a further step in the same direction is an error, and a step back returns to the
  // last row.
  rs->move_next();  // past the end
  EXPECT_TRUE(rs->eof());
  EXPECT_FALSE(rs->bof());
  EXPECT_EQ(error_of([&] { rs->field("id"); }), jet::ErrorCode::NoCurrentRow);
  EXPECT_EQ(error_of([&] { rs->move_next(); }), jet::ErrorCode::NoCurrentRow);
  rs->move_previous();
  EXPECT_EQ(rs->field("id").i, 12);
  rs->move_first();
  rs->move_previous();  // before the start
  EXPECT_TRUE(rs->bof());
  EXPECT_EQ(error_of([&] { rs->move_previous(); }), jet::ErrorCode::NoCurrentRow);
  // From before the start, one step forward lands on the first row, not the second.
  rs->move_next();
  EXPECT_EQ(rs->field("trabajos.id").i, 10);
  // The count is of the furthest row reached, so going back to the first row does not lower it
  // from 3.
  EXPECT_EQ(rs->record_count(), 3);
  // An unknown column is reported as NotFound, which keeps it apart from NoCurrentRow when there
  // is a row to read.
  EXPECT_EQ(error_of([&] { rs->field("nombre"); }), jet::ErrorCode::NotFound);
}

TEST_P(Version, TheApplicationsRecordSources) {
  for (bool as_table : {false, true}) {
    SCOPED_TRACE(as_table ? "TrabaCLI3 is a table" : "TrabaCLI3 is a saved query");
    auto db = jet::Database::open(build(as_table));
    auto all = db->open_recordset("TrabaCLI3");
    EXPECT_EQ(all->size(), static_cast<size_t>(kJoinRows));
    // As a table, TrabaCLI3 has one base row behind each of its rows and can be updated. As a
    // saved query it is a join and cannot, though its columns and rows are the same.
    EXPECT_EQ(all->updatable(), as_table);
    std::vector<std::string> names;
    for (const auto& f : all->fields()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"CLICOD", "clies", "codtra", "planing"}));

    // The purge: first, last, count, first again, then the walk.
    auto data1 = db->open_recordset(kPurgeSelection);
    ASSERT_FALSE(data1->eof() && data1->bof());
    data1->move_first();
    // The count would be 1 without this, as it covers only the rows visited so far.
    data1->move_last();
    EXPECT_EQ(data1->record_count(), kPurgeRows);
    data1->move_first();
    size_t walked = 0, with_job = 0;
    while (!data1->eof()) {
      jet::Params p;
      // The number goes in as text, the way a text box would hand it over, so the comparison with
      // the numeric codcli has to convert it.
      p.set("c", jet::make_text(text_box(data1->field("CLICOD"))));
      p.set("t", jet::make_text(text_box(data1->field("codtra"))));
      auto data2 = db->open_recordset(kRowJobSelection, p);
      EXPECT_TRUE(data2->updatable());
      if (!(data2->eof() && data2->bof())) {
        ++with_job;
        // Compared with text_equal rather than ==, since the lookup matches texts without regard
        // to case and the two spellings may differ.
        EXPECT_TRUE(jet::text_equal(data2->field("codtra").s, text_box(data1->field("codtra"))));
        EXPECT_EQ(data2->field("codcli").i, data1->field("CLICOD").i);
        EXPECT_EQ(data2->field("planing").i, 0);
      }
      ++walked;
      data1->move_next();
    }
    EXPECT_EQ(walked, static_cast<size_t>(kPurgeRows));
    EXPECT_EQ(with_job, static_cast<size_t>(kPurgeRows));  // nothing deleted: every row finds its job
    EXPECT_TRUE(db->open_recordset(kEmptyJobSelection)->eof());
  }
}

TEST_P(Version, DeleteRemovesTheBaseRowAndStaysPut) {
  auto path = build(false);
  auto db = jet::Database::open(path, jet::OpenMode::SharedUpdate);
  auto other = db->open_recordset("trabajos");  // opened before: holds RowIds only
  // Descending order gives ids 12, 11 and 10, so the one step below leads to the middle row.
  // Deleting there tests a position with neighbours on both sides.
  auto rs = db->open_recordset("select * from trabajos where codcli = 8 order by id desc");
  ASSERT_EQ(rs->size(), 3u);
  rs->move_next();
  ASSERT_EQ(rs->field("id").i, 11);
  // Taken before the deletion, while the row is still current, so that the same row can be found
  // later in the other set.
  const jet::RowId gone = *rs->row_id();
  EXPECT_EQ(rs->base_table()->name, "trabajos");
  rs->delete_current();
  EXPECT_TRUE(rs->current_deleted());
  // The position stays on the deleted row. It has no values and cannot be deleted again, but moves
  // still work from it.
  EXPECT_FALSE(rs->eof());
  EXPECT_EQ(error_of([&] { rs->field("id"); }), jet::ErrorCode::NoCurrentRow);
  EXPECT_EQ(error_of([&] { rs->delete_current(); }), jet::ErrorCode::NoCurrentRow);
  rs->move_last();
  EXPECT_EQ(rs->record_count(), 2);  // three visited, one deleted
  EXPECT_EQ(rs->field("id").i, 10);
  // Runs the statement again and starts at its first row, so the gap disappears and id 12 is
  // current.
  rs->requery();
  EXPECT_EQ(rs->size(), 2u);
  EXPECT_EQ(rs->field("id").i, 12);
  // The other set finds the row gone when it reaches it.
  while (!other->eof() && *other->row_id() != gone) other->move_next();
  // The deleted row still has its place in the set opened earlier. Only reading it reveals that it
  // is gone.
  ASSERT_FALSE(other->eof());
  EXPECT_EQ(error_of([&] { other->field("codtra"); }), jet::ErrorCode::NoCurrentRow);
  EXPECT_TRUE(other->current_deleted());
  // Lookups after the deletion (hash or index) do not show it either.
  jet::Params p;
  p.set("c", L(8)).set("t", T("CALD"));
  // Client 8 had two CALD jobs, 10 and 11, and the one deleted above was 11, so a single one is
  // left.
  EXPECT_EQ(db->open_recordset(kRowJobSelection, p)->size(), 1u);
  // The lower-case 'cald' must find the upper-case codes, here for every client.
  EXPECT_EQ(db->open_recordset("select * from trabajos where codtra = 'cald'")->size(), 2u);
}

TEST_P(Version, JoinsKeepTheirValuesAndRefuseDelete) {
  auto db = jet::Database::open(build(false), jet::OpenMode::SharedUpdate);
  auto join = db->open_recordset("select * from TrabaCLI3 where codtra = 'MANT'");
  ASSERT_EQ(join->size(), 1u);
  EXPECT_FALSE(join->updatable());
  // With no single table behind the rows there is neither a base table nor a row id. A missing id
  // is an empty optional here, whereas on an empty set row_id raises an error.
  EXPECT_EQ(join->base_table(), nullptr);
  EXPECT_EQ(join->row_id(), std::nullopt);
  try {
    join->delete_current();
    ADD_FAILURE() << "no error";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.code(), jet::ErrorCode::NotSupported);
    // The message must name the reason, not just refuse.
    EXPECT_NE(std::string(e.what()).find("joins"), std::string::npos) << e.what();
  }
  // The job behind the join row is deleted through a set over its own table, which is allowed.
  auto job = db->open_recordset("select * from trabajos where codtra = 'MANT'");
  job->delete_current();
  EXPECT_EQ(join->field("codtra").s, "MANT");  // computed values stay
  // Only now is the join computed again. Its one row needed the deleted job, so nothing is left.
  join->requery();
  EXPECT_TRUE(join->eof() && join->bof());
}

// A set opened after others were closed (one that deleted a row, one that
// failed to open) starts from nothing of theirs: its own parameters, rows,
// flags and values.
TEST_P(Version, EachSetStartsFromItsOwnSourceAfterOthersClose) {
  auto db = jet::Database::open(build(false), jet::OpenMode::SharedUpdate);
  {
    auto first = db->open_recordset("select * from trabajos where codcli = 8 order by id");
    ASSERT_EQ(first->size(), 3u);
    EXPECT_EQ(first->field("planing").i, 0);
    // Leaves a deleted current row behind in this set. The next set must not inherit that state.
    first->delete_current();  // the job of id 10
    first->move_next();
    EXPECT_EQ(first->field("id").i, 11);
  }
  {
    jet::Params p;
    p.set("c", L(8)).set("t", T("CALD"));
    auto second = db->open_recordset(kRowJobSelection, p);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_FALSE(second->current_deleted());
    // A new set begins its own count at 1, whatever the earlier set had visited.
    EXPECT_EQ(second->record_count(), 1);
    EXPECT_EQ(second->field("id").i, 11);
    EXPECT_EQ(second->field("codtra").s, "CALD");
  }
  // Parameters are never carried over: without them the same statement is
  // refused, and a bad statement leaves nothing behind either.
  EXPECT_EQ(error_of([&] { db->open_recordset(kRowJobSelection); }), jet::ErrorCode::InvalidArgument);
  EXPECT_EQ(error_of([&] { db->open_recordset("select from trabajos"); }), jet::ErrorCode::InvalidArgument);
  {
    jet::Params p;
    // The apostrophe needs no doubling because the text is passed as a value and never becomes
    // part of the SQL. It finds O'BRIEN as case is ignored.
    p.set("c", L(7)).set("t", T("o'brien"));
    auto third = db->open_recordset(kRowJobSelection, p);
    ASSERT_EQ(third->size(), 1u);
    EXPECT_EQ(third->field("codcli").i, 7);
    EXPECT_EQ(third->field("codtra").s, "O'BRIEN");
  }
  // Values of a join after row sets: its own columns.
  auto join = db->open_recordset("select * from TrabaCLI3 where codtra = 'MANT'");
  ASSERT_EQ(join->size(), 1u);
  EXPECT_EQ(join->field("CLICOD").i, 4);
  EXPECT_EQ(join->field("clies").s, "a");
}

// Sets closed on another thread, one of them only as that thread ends
// (after the thread's other objects): each is freed once, none is lost
// (the sanitizers' run of this test sees to that).
TEST_P(Version, SetsOfAThreadAreFreedWhenItEnds) {
  auto db = jet::Database::open(build(false));
  size_t rows = 0;
  std::thread([&] {
    // Thread-local objects are destroyed in reverse order of construction. This one is constructed
    // before the first open_recordset call, so it outlives any thread-local object such a call
    // creates, and its set is closed last.
    thread_local std::unique_ptr<jet::Recordset> kept;  // ends after what the sets use
    kept = db->open_recordset("trabajos");
    // Each set is a temporary that closes at the end of its statement, so three are opened and
    // closed in turn. With 3 rows each they add up to 9.
    for (int i = 0; i < 3; ++i) rows += db->open_recordset("select * from trabajos where codcli = 8")->size();
    kept->move_last();
  }).join();
  // Reading rows without a lock is sound because the join has finished the thread by now.
  EXPECT_EQ(rows, 9u);
  EXPECT_EQ(db->open_recordset("trabajos")->size(), 18u);
}

INSTANTIATE_TEST_SUITE_P(Both, Version, ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

// ---- The shared client fixtures -----------------------------------------

int64_t json_number(const std::string& json, const std::string& key) {
  std::smatch m;
  // The first match in the text wins, so the key should occur once. It goes into the pattern as it
  // is and must hold no regex signs. From "walked": 12 this yields 12, and -1 stands for a key not
  // found, which no count can be.
  if (!std::regex_search(json, m, std::regex("\"" + key + "\": *(-?[0-9]+)"))) return -1;
  return std::stoll(m[1]);
}

std::string slurp(const std::filesystem::path& p) {
  // Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened gives an
  // empty text, for which json_number returns -1.
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The rows of one table in a canonical dump, one JSON array per element.
std::multiset<std::string> dump_rows(const std::string& dump, const std::string& table) {
  // A multiset ignores the order of the rows but keeps repeats, so losing one of two equal rows
  // still shows.
  std::multiset<std::string> rows;
  // Searching for the name together with the columns key after it avoids stopping at the same word
  // inside some row.
  const size_t at = dump.find("\"" + table + "\":{\"columns\"");
  if (at == std::string::npos) return rows;
  size_t line = dump.find("\"rows\":[", at);
  std::istringstream in(dump.substr(dump.find('\n', line) + 1));
  // Reads up to the line that closes the rows. rfind with position 0 tests only the start of the
  // line, so a row containing the same characters further on does not end the loop.
  for (std::string l; std::getline(in, l) && l.rfind("]}", 0) != 0;) {
    // All rows but the last end in a comma. Without this the same row would differ depending on
    // whether it came last.
    if (!l.empty() && l.back() == ',') l.pop_back();
    rows.insert(l);
  }
  return rows;
}

std::vector<std::filesystem::path> client_fixtures() {
  std::vector<std::filesystem::path> out;
  for (const auto& p : testsupport::fixture_databases())
    if (p.parent_path().filename() == "clientes") out.push_back(p);
  return out;
}

TEST(ClientFixtures, PurgeSelectionWalksTheExpectedRows) {
  REQUIRE_FIXTURES();
  auto dbs = client_fixtures();
  ASSERT_FALSE(dbs.empty());
  for (const auto& path : dbs) {
    SCOPED_TRACE(path.filename().string());
    // The expected numbers lie beside the database: x.mdb goes with x.purge.json.
    // replace_extension changes the path it is called on, hence the copy.
    const std::string purge = slurp(std::filesystem::path(path).replace_extension(".purge.json"));
    auto db = jet::Database::open(path);
    auto rs = db->open_recordset(kPurgeSelection);
    // Needed before the count is complete. It also means that a fixture without any selected row
    // would raise NoCurrentRow here.
    rs->move_last();
    EXPECT_EQ(rs->record_count(), json_number(purge, "walked"));
    EXPECT_EQ(db->open_recordset("TrabaCLI3")->size(),
              static_cast<size_t>(json_number(purge, "TrabaCLI3_rows")));
  }
}

// The purge as the application runs it, through record sets only, on a
// copy of each edge-case fixture: the rows deleted and those left must be
// the expected ones.
TEST(ClientFixtures, PurgeThroughRecordSetsLeavesTheExpectedRows) {
  REQUIRE_FIXTURES();
  for (const auto& path : client_fixtures()) {
    if (path.filename().string().find("edge") == std::string::npos) continue;
    SCOPED_TRACE(path.filename().string());
    testsupport::TempDir dir;
    // The purge deletes rows, so it works on a copy and the shared fixture stays as it is.
    const auto copy = dir.path() / "clientes.mdb";
    std::filesystem::copy_file(path, copy);
    // copy_file carries the permissions over, so the copy of a read-only fixture would be
    // read-only too and could not be opened for update.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    const std::string purge = slurp(std::filesystem::path(path).replace_extension(".purge.json"));
    std::string after = path.string();
    // Swaps the last four characters, which assumes an extension like .mdb: x.mdb becomes
    // x.after.json.
    after.replace(after.size() - 4, 4, ".after.json");
    size_t deleted = 0, walked = 0;
    {
      auto db = jet::Database::open(copy, jet::OpenMode::SharedUpdate);
      auto data1 = db->open_recordset(kPurgeSelection);
      std::unique_ptr<jet::Recordset> data2;
      // Reopens data2 for the row on which data1 stands. It has to be called after each move of
      // data1, or data2 would still show the job of the previous row.
      auto reposition = [&] {
        jet::Params p;
        const bool empty = data1->eof() && data1->bof();
        // On an empty set there is no field to read, so the code is taken as "" without touching
        // data1.
        const std::string code = empty ? "" : text_box(data1->field("CLICOD"));
        // An empty set and a Null client code both lead to the selection that matches nothing, so
        // data2 always holds an open set and its flags can be tested without a null check.
        if (empty || code.empty()) {
          data2 = db->open_recordset(kEmptyJobSelection);
          return;
        }
        p.set("c", jet::make_text(code)).set("t", jet::make_text(text_box(data1->field("codtra"))));
        data2 = db->open_recordset(kRowJobSelection, p);
      };
      reposition();
      ASSERT_FALSE(data1->eof() && data1->bof());
      data1->move_first();
      reposition();
      data1->move_last();
      const int32_t count = data1->record_count();
      data1->move_first();
      reposition();
      while (!data1->eof()) {
        if (!(data2->eof() && data2->bof())) {
          // Deletes one row a step, the first that matches. data1 is a separate set and keeps its
          // position.
          data2->delete_current();
          ++deleted;
        }
        // Counted whether or not a job was found, so walked and deleted can differ.
        ++walked;
        data1->move_next();
        // Past the last row data1 has eof but not bof, which reposition does not treat as empty,
        // so its field call would raise NoCurrentRow.
        if (!data1->eof()) reposition();
      }
      // The count was taken before anything was deleted, and the number of steps is checked
      // against the same figure below: deletions must not shorten the walk.
      EXPECT_EQ(count, json_number(purge, "walked"));
    }
    EXPECT_EQ(static_cast<int64_t>(walked), json_number(purge, "walked"));
    EXPECT_EQ(static_cast<int64_t>(deleted), json_number(purge, "deleted"));
    std::ostringstream out;
    // The block above has closed the database, and the copy is opened anew, so the dump shows what
    // was written to the file.
    jetdump::dump(*jet::Database::open(copy), out, {"trabajos"});
    EXPECT_EQ(dump_rows(out.str(), "trabajos"), dump_rows(slurp(after), "trabajos"));
  }
}

}  // namespace
