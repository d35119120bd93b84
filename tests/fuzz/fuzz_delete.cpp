// libFuzzer target: open any bytes as a database and delete from it, through
// record sets (Recordset::delete_current) and DELETE statements, user and
// system tables alike. The rules a deletion must keep on any file:
// - only jet::Error may come out;
// - a refused deletion leaves the file byte for byte as it was;
// - a system table's rows are never deleted;
// - once everything ran, the structural checker finds no problem that it
//   did not already find in the file as it came.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "jet/check/checker.h"
#include "jet/database.h"
#include "jet/query/delete_statement.h"
#include "jet/storage/file.h"
#include "jet/storage/pager.h"

namespace {

// Tables deleted from per input, and rows per table: enough to reach
// cascades, overflow rows and long values, few enough to keep runs fast.
constexpr size_t kTables = 3;
constexpr size_t kStrides[] = {0, 2, 5};

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_delete: %s: %s\n", what, detail.c_str());
  std::abort();
}

// The problems of a file as comparable lines. A row count that was already
// off stays off by a different figure. The checker tells a key out of order
// (or a repeated unique key) at the second entry of the pair: when a
// deletion removes that entry, the same damage shows at the entry that now
// follows.
struct Problems {
  std::set<std::string> lines;
  std::set<std::string> count_off;   // items whose row count was off
  std::set<std::string> disordered;  // indexes with keys out of order or not matching their rows
  std::set<std::string> unreadable;  // "item: what cannot be read", whatever stopped the read
  std::set<std::string> strangers;   // "item: its map lists page N", whatever page N now is

  // Also a key that disagrees with its row: whether it stands where its
  // row's key belongs is judged against its neighbours.
  static bool pair_problem(const std::string& line) {
    return line.ends_with(" is out of key order") ||
           line.ends_with(" repeats the key of the previous entry in a unique index") ||
           line.ends_with(" and does not sort where they belong");
  }

  // The checker reads a structure until the first thing it cannot read and
  // names that thing. A deletion that frees or rewrites a page on the way
  // can move where an already unreadable structure stops; that is the same
  // damage, not new damage.
  static std::string unreadable_of(const std::string& line) {
    static const std::string kCannot = " cannot be read";
    const size_t at = line.find(kCannot);
    return at == std::string::npos ? std::string() : line.substr(0, at + kCannot.size());
  }

  // A map that lists another table's page is told with what that page is
  // now; freeing it (the other table's deletion) changes that, not the damage.
  static std::string stranger_of(const std::string& line) {
    static const std::string kNotOurs = ", which is not one of its data pages";
    const size_t at = line.find(kNotOurs);
    return at == std::string::npos ? std::string() : line.substr(0, at);
  }

  static std::string item_of(const std::string& line) {
    const size_t at = line.find(": ");
    return at == std::string::npos ? line : line.substr(0, at);
  }

  explicit Problems(const std::vector<uint8_t>& bytes) {
    jet::check::Report r;
    try {
      jet::Pager pager(jet::memory_file("check.mdb", std::span<const uint8_t>(bytes)));
      r = jet::check::check(pager);
    } catch (const jet::Error& e) {
      jet::check::Problem unopened;
      unopened.kind = jet::check::ProblemKind::FileUnreadable;
      unopened.message = std::string("the file cannot be opened: ") + e.what();
      r.problems.push_back(std::move(unopened));
    }
    for (const jet::check::Problem& problem : r.problems) {
      const std::string& p = problem.message;
      if (p.find(": its definition counts ") != std::string::npos) count_off.insert(item_of(p));
      if (pair_problem(p) || problem.kind == jet::check::ProblemKind::KeyDisagrees)
        disordered.insert(item_of(p));
      if (const std::string u = unreadable_of(p); !u.empty()) unreadable.insert(u);
      if (const std::string s = stranger_of(p); !s.empty()) strangers.insert(s);
      lines.insert(p);
    }
  }

  // The first problem of `after` that this set does not account for.
  const std::string* first_new(const Problems& after) const {
    for (const std::string& p : after.lines) {
      if (lines.count(p)) continue;
      const std::string item = item_of(p);
      if (pair_problem(p) && disordered.count(item)) continue;
      if (p.find(": its definition counts ") != std::string::npos && count_off.count(item)) continue;
      if (const std::string u = unreadable_of(p); !u.empty() && unreadable.count(u)) continue;
      if (const std::string s = stranger_of(p); !s.empty() && strangers.count(s)) continue;
      return &p;
    }
    return nullptr;
  }
};

// A name that can stand between brackets in a statement.
bool quotable(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (c == ']' || c == '[' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

class Run {
 public:
  explicit Run(std::shared_ptr<std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}

  void go() {
    std::unique_ptr<jet::Database> db;
    try {
      db = jet::Database::open(jet::memory_file("fuzz.mdb", bytes_));
    } catch (const jet::Error&) {
      return;  // not a database we can open: nothing to delete from
    }
    std::vector<std::string> tables;
    for (const jet::CatalogEntry* e : db->catalog().user_tables())
      if (quotable(e->name) && tables.size() < kTables) tables.push_back(e->name);

    for (const std::string& t : tables) through_recordset(*db, t);

    // System tables: every DELETE of their rows is refused.
    std::vector<std::string> refused = {"DELETE FROM MSysObjects", "DELETE FROM [MSysQueries]",
                                        "DELETE FROM MSysACEs WHERE 1 = 1",
                                        "DELETE * FROM MSysRelationships"};
    if (!tables.empty()) refused.push_back("DELETE FROM MSysObjects WHERE Name = '" + tables[0] + "'");
    for (const std::string& sql : refused) statement(*db, sql, true);

    // A whole user table, row by row.
    if (!tables.empty()) statement(*db, "DELETE FROM [" + tables.back() + "]", false);
    db.reset();
  }

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;

  // Runs one deletion; when it is refused, the file must not have changed.
  template <class F>
  bool attempt(const std::string& what, F&& fn) {
    const std::vector<uint8_t> before = *bytes_;
    try {
      fn();
      return true;
    } catch (const jet::Error& e) {
      if (*bytes_ != before) fail("a refused deletion changed the file", what + ": " + e.what());
      return false;
    }
  }

  void through_recordset(jet::Database& db, const std::string& table) {
    std::unique_ptr<jet::Recordset> rs;
    try {
      rs = db.open_recordset("[" + table + "]");
    } catch (const jet::Error&) {
      return;
    }
    // A second set over the same rows stands for another user's view: the
    // first row, once deleted through `rs`, is gone for it too.
    std::unique_ptr<jet::Recordset> other;
    try {
      other = db.open_recordset("[" + table + "]");
    } catch (const jet::Error&) {
    }
    try {
      for (size_t stride : kStrides) {
        for (size_t k = 0; k < stride && !rs->eof(); ++k) rs->move_next();
        if (rs->eof()) break;
        const bool first = stride == kStrides[0];
        const bool deleted = attempt("delete_current on '" + table + "'", [&] { rs->delete_current(); });
        if (first && deleted && other && !other->eof()) delete_again(*other, table);
      }
    } catch (const jet::Error&) {
      // A move that cannot read on: the deletions so far were checked.
    }
    other.reset();
    rs.reset();
    db.end_writes();
  }

  // Deleting a row already deleted says so (RowDeleted) and writes nothing.
  void delete_again(jet::Recordset& other, const std::string& table) {
    const std::vector<uint8_t> before = *bytes_;
    try {
      other.delete_current();
    } catch (const jet::Error& e) {
      if (*bytes_ != before)
        fail("a refused deletion changed the file", "again on '" + table + "': " + e.what());
      if (e.code() != jet::ErrorCode::RowDeleted) fail("a deleted row was not told as deleted", e.what());
      if (!other.current_deleted()) fail("a set kept a deleted row as current", table);
      return;
    }
    fail("a row was deleted twice", table);
  }

  void statement(jet::Database& db, const std::string& sql, bool system) {
    size_t deleted = 0;
    // A statement deletes row by row: when it stops part-way, the rows
    // before stay deleted, each deletion whole (the final check says so).
    // A statement refused before its first row changes nothing.
    const std::vector<uint8_t> before = *bytes_;
    try {
      deleted = jet::execute_delete(db, sql);
    } catch (const jet::Error& e) {
      if (system && *bytes_ != before) fail("a refused deletion from a system table changed the file", sql);
      return;
    }
    if (system && deleted > 0) fail("rows of a system table were deleted", sql);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(data, data + size);
  const Problems before(*bytes);
  Run(bytes).go();
  if (*bytes == std::vector<uint8_t>(data, data + size)) return 0;
  const Problems after(*bytes);
  if (const std::string* p = before.first_new(after)) fail("a deletion added a problem", *p);
  return 0;
}
