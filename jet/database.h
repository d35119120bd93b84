// The facade the rest of the program uses: open a database, list its
// objects, read table definitions and rows, query and delete. It puts
// together the three parts of an open database: its tables
// (jet/store/table_store.h), its write session (jet/write/write_session.h)
// and its query engine (jet/query/engine.h), and hands each record set the
// session to delete through.
//
// The program (jobs/, shell/) sees this header and the ones it includes,
// nothing else of the engine (jet/CMakeLists.txt, the program's include
// root). The tools and tests look past it at the file's structure through
// jet/database_inspect.h.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/data/regional.h"
#include "jet/data/value.h"
#include "jet/data/value_text.h"
#include "jet/error.h"
#include "jet/query/params.h"
#include "jet/query/recordset.h"
#include "jet/query/stats.h"
#include "jet/rows/row_id.h"
#include "jet/schema/catalog.h"
#include "jet/schema/table_def.h"
#include "jet/storage/open_mode.h"
#include "jet/storage/version.h"

namespace jet {

class File;
class Pager;
class TableStore;
struct RowLocation;
class WriteSession;
namespace query {
class QueryEngine;
}

class Database {
 public:
  // Opens and validates the header and the catalog. Throws jet::Error.
  static std::unique_ptr<Database> open(const std::filesystem::path& path,
                                        OpenMode mode = OpenMode::ReadOnly);
  static std::unique_ptr<Database> open(std::unique_ptr<File> file);

  Version version() const;
  const Catalog& catalog() const;
  const std::string& file_name() const;

  // "V1997" for Jet 3, "JET4" for Jet 4 (its header does not say whether
  // Access 2000 or 2003 made it).
  std::string format_name() const;

  // The definition of a local table (user or system), read once and kept.
  // Throws NotFound when there is none; linked tables are refused with a
  // clear error since their rows live in another file.
  const TableDef& table(std::string_view name) const;

  // Calls `fn` with every live row of the table, decoded, in storage order
  // (the row is reused from one call to the next). `columns`, when given,
  // limits decoding to the flagged positions of TableDef::columns (the
  // others are left NULL): a tool shows a table whose columns it cannot
  // all decode. Throws Corrupt when a row is damaged.
  void read_rows(const TableDef& table, const std::function<void(const std::vector<Value>&)>& fn,
                 const std::vector<bool>* columns = nullptr) const;

  // All rows of a table, decoded (for tools and tests; large tables should
  // be read row by row).
  std::vector<std::vector<Value>> read_all(const TableDef& table) const;

  // The saved queries of the catalog, sorted by name, each with the SQL
  // rebuilt from its stored rows (clauses on separate lines, a final ';').
  struct SavedQueryText {
    std::string name;
    std::string sql;
  };
  std::vector<SavedQueryText> saved_queries() const;

  // Opens a record set (jet/query/recordset.h) over `source`, which is
  // - the name of a table or of a saved select, union or crosstab query
  //   ("trabajos", "TrabaCLI3", also bracketed: "[Mis trabajos]"), or
  // - a Jet SQL statement, optionally after PARAMETERS declarations:
  //     [TRANSFORM aggregate]
  //     SELECT [DISTINCT|DISTINCTROW] [TOP n [PERCENT]] items [FROM source [[AS] alias]
  //       { [INNER|LEFT|RIGHT] JOIN source [[AS] alias] ON condition }]
  //       [WHERE condition] [GROUP BY expr, ...] [HAVING condition] [ORDER BY expr [ASC|DESC], ...]
  //     { UNION [ALL] SELECT ... } [PIVOT expr [IN (values)]] [WITH OWNERACCESS OPTION]
  //   where a source is a table, a saved query or a parenthesised join,
  //   and items are *, t.*, columns and expressions [AS name].
  //   Expressions: numbers, 'text' and "text", #dates# (#m/d/yy#: 00-29 is
  //   20xx), True False Yes No On Off, Null, [bracketed], dotted and t!c
  //   names ([Forms]![f]![c]: a parameter of that name), = <> < > <= >=,
  //   NOT AND OR XOR EQV IMP, IS [NOT] NULL, [NOT] LIKE (* ? # [..]
  //   wildcards), [NOT] IN (...), [NOT] BETWEEN, + - * / \ Mod ^ &, the
  //   built-in functions of jet/query/functions.cpp, the aggregates Count
  //   Sum Avg Min Max First Last StDev StDevP Var VarP, and sub-selects:
  //   (SELECT ...) as a value, IN (SELECT ...), EXISTS (SELECT ...), which
  //   may read the row around them. Text of values follows the Spanish
  //   (Spain) regional settings (jet/data/regional.h).
  // `params` gives the values of the statement's parameters: a `?` takes the
  // next positional value; a name that is no column of the sources (or one
  // declared with PARAMETERS) takes the named value. Values are compared
  // with, never spliced into text.
  // Jet's rules apply: a comparison with NULL is never true; text compares
  // case-insensitively with accents significant (jet/data/collation.h);
  // numbers of different types compare by value; a number against a text
  // is a type mismatch, except that a text parameter value compared with a
  // number is read as a number (an error when it is not one).
  // The selection is evaluated before this returns. Equality selections on
  // one table (col = value AND ...) are answered through a file index or a
  // lookup hash kept across calls, not a scan; a change another program
  // made to the file since the last call is seen.
  // Throws NotFound (no such table, query or column), InvalidArgument (a
  // syntax error naming the first token not understood, a type mismatch, a
  // parameter without a value or with a value of the wrong kind),
  // NotSupported (a saved query that is not a select, union or crosstab,
  // an unknown function, a construct not handled: each named with its
  // position), Corrupt (a saved query whose stored rows are damaged).
  std::unique_ptr<Recordset> open_recordset(std::string_view source, const Params& params = {});

  // How the record sets opened so far were answered (scans, lookups).
  const query::QueryStats& query_stats();

  // Deletes the live row `row` of `table` together with the rows that
  // relationships cascading deletes tie to it; returns how many rows went.
  // Fails, changing nothing, when an enforced relationship forbids it, the
  // table is a system table or one whose catalog entry does not check out
  // (jet/write/delete_target.h), another program deleted the row since it
  // was read (RowDeleted), the file cannot be written safely (in use,
  // read-only) or a structure on the way fails validation. On return every
  // read through this database sees the row gone. The writes go out in
  // groups, in the write order (jet/write/row_delete.cpp, rules 2 and 3;
  // jet/write/write_group.h): the index pages at once, the rest when the
  // group ends, at the latest a second after the group began, when write
  // access goes back and at close; other programs may see the group's
  // deletions in part until then.
  // Each time write access is taken for a deletion, what an earlier
  // deletion of ours cut off by a crash or a power cut left in the tables
  // it reaches (row counts, index entries, long values) is put right first,
  // through jetcheck's repair (jet/check/crash_repair.h); anything else
  // found then is refused as Corrupt, with nothing written.
  // A write that fails (Io) is tried once more at once, so a passing fault
  // costs nothing; when it fails again, nothing more is written through
  // this database (ErrorFacts::writes_ended, as after a failed flush: see
  // jet/storage/file.h), the deletion stays unwritten with the write access
  // held until the database closes, and the next open puts right what the
  // cut-off writes left.
  size_t delete_row(const TableDef& table, RowId row);

  // Checks that every row of `rows` of `table` may be deleted, as
  // delete_row would judge it (relationships, system tables, the catalog),
  // before any of them is: throws the error the first refused row's
  // deletion would throw, with nothing written. Takes write access (with
  // the repair of what a crash left, as for a deletion) and, when the
  // check passes, keeps it for the deletions that follow, so that no other
  // program adds a referring row in between; end_writes() gives it back.
  // Deleting rows only ever takes referring rows away, so rows that passed
  // together stay deletable one after another. On a refusal write access
  // goes back unless it was held before.
  void check_deletions(const TableDef& table, const std::vector<RowId>& rows);

  // Ends the group of deletions (its writes reach the file), gives write
  // access back, so that other programs can open the file for writing
  // again, and flushes what was written to stable storage when the last
  // flush is a second old or more. Called when a record set that
  // deleted is refreshed or closed (unless write access is held for the
  // caller, below), and when the database closes. Here (not at close) a
  // table that a lookup found may lack rows in an index, and so read by
  // scan, is repaired too when nothing else holds write access, as before
  // a deletion.
  void end_writes();

  // When write access goes back. By default a record set that deleted
  // gives it back when it is refreshed or closed. A program that deletes
  // row after row within one action of its user, refreshing its record sets
  // between the rows (a purge), can instead hold it until it calls
  // end_writes() itself, which it must do before it waits for its user
  // again: taking write access again for every row would mean reading back
  // every cached page, since another program may have written meanwhile.
  enum class WriteRelease { OnRefresh, ByCaller };
  void set_write_release(WriteRelease when);

  // A record set that deleted was refreshed or closed.
  void deletions_done();

  // Writes the group of deletions and flushes every write not yet on stable
  // storage (the destructor does too).
  void flush();

  // Flushes made so far (by groups and by the regular flush), for
  // benchmarks.
  size_t flush_count() const;

  // Most memory the page images of a group of deletions may take before its
  // index pages go out ahead of it (32 MiB; jet/write/write_session.cpp):
  // tests make it small to see that happen in a small file.
  void set_group_memory(size_t bytes);

  // Forgets cached pages so that the next reads see changes other programs
  // made; keeps table definitions. Does nothing while we hold write access.
  void refresh();

  ~Database();

 private:
  // jet/database_inspect.h.
  friend const Pager& pager_of(const Database& db);
  friend void scan_rows(const Database& db, const TableDef& table,
                        const std::function<void(const RowLocation&)>& fn);
  explicit Database(std::unique_ptr<File> file);
  query::QueryEngine& query_engine();

  // Destroyed in reverse: the session ends (its last writes and flush)
  // while the query engine it tells of them and the tables are still there.
  std::unique_ptr<TableStore> store_;
  std::unique_ptr<query::QueryEngine> query_;  // made when first needed
  std::unique_ptr<WriteSession> session_;
};

// Runs a DELETE statement and returns the number of rows it deleted
// (cascaded rows of other tables not counted); rows another program
// deleted after the selection was made are passed over, not counted. Every
// deletion is complete and written through to the operating system when it
// returns; the flush to stable storage follows the database's rule (at most
// once a second; closing the database or Database::flush() flushes the
// rest). A selection that is not over one table, or a system table, is
// refused before anything is deleted; so is the whole statement when a
// relationship keeps any one of its rows (check_deletions): it deletes all
// its rows or none.
size_t execute_delete(Database& db, std::string_view sql, const Params& params = {});

}  // namespace jet
