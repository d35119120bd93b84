// Power cuts during deletions, simulated: every write and flush of a run of
// deletions (a purge in several groups, a cascade, long values over several
// pages, index leaves emptied and freed) is recorded, and every image a
// crash could leave is checked (each prefix of the writes, random subsets
// of the writes since the last flush, each write torn at each sector
// boundary): no live row and no live row's memo is lost, and no row is
// left referring to a row a cascade took; jetcheck finds only what a
// repair puts right; running the same deletions again on the image
// completes; and after a repair jetcheck finds nothing, the rows are those
// the deletions leave, and page 0 and every live row kept every byte.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "jet/builder/builder.h"
#include "jet/check/checker.h"
#include "jet/check/repair.h"
#include "jet/data/make_value.h"
#include "jet/database.h"
#include "jet/database_inspect.h"
#include "jet/rows/row_decoder.h"
#include "tests/support/built_db.h"
#include "tests/support/clientes_sources.h"
#include "tests/support/crash_file.h"
#include "tests/support/fixtures.h"
#include "tests/support/row_texts.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::RowTexts;

// A client and its jobs, tied by a relationship that cascades deletes;
// the jobs carry memos of every kind (in the row, one long-value row, a
// chain over pages) and long indexed descriptions, so that a range of them
// fills whole index leaves.
Bytes build_database(jet::Version version) {
  return testsupport::built_bytes(version, [](jet::Builder& b) {
    jet::TableDesign clientes{"clientes",
                              {{"id", jet::ColumnType::Long}, {"nombre", jet::ColumnType::Text, 40}},
                              {{"pk", {{"id"}}, true}}};
    jet::TableDesign trabajos{
        "trabajos",
        {{"id", jet::ColumnType::Long},
         {"codcli", jet::ColumnType::Long},
         {"descripcion", jet::ColumnType::Text, 200},
         {"notas", jet::ColumnType::Memo}},
        {{"pk", {{"id"}}, true}, {"codcli", {{"codcli"}}}, {"descripcion", {{"descripcion"}}}}};
    const auto c = b.add_table(clientes);
    const auto t = b.add_table(trabajos);
    b.add_relationship({"", "trabajos", {"codcli"}, "clientes", {"id"}, true, false, true});
    for (int i = 1; i <= 12; ++i) {
      const jet::Value row[] = {jet::make_long(i), jet::make_text("cliente " + std::to_string(i))};
      b.add_row(c, row);
    }
    for (int j = 1; j <= 150; ++j) {
      std::string memo;
      switch (j % 4) {
        case 0:
          memo = "corta " + std::to_string(j);
          break;
        case 1:
          memo = std::string(300, static_cast<char>('a' + j % 26));
          break;
        case 2:
          memo = std::string(5000 + 7 * j, static_cast<char>('A' + j % 26));
          break;
        default:
          break;
      }
      std::string desc = "trabajo " + std::to_string(1000 + (j * 37) % 150) + " ";
      desc += std::string(110 - desc.size(), static_cast<char>('k' + j % 7));
      const jet::Value row[] = {
          jet::make_long(j), jet::make_long(1 + j % 12), jet::make_text(desc),
          memo.empty() ? jet::Value{jet::ColumnType::Memo, true, 0, 0, {}} : jet::make_memo(memo)};
      b.add_row(t, row);
    }
  });
}

struct Target {
  std::string table;
  jet::RowId row;
};

// The deletions of a scenario, in groups (write access given back between
// them, as a purge does after each click).
struct Scenario {
  std::string name;
  std::vector<std::vector<Target>> groups;
  size_t group_memory = 0;  // the session's, when not 0 (Database::set_group_memory)
};

std::map<std::string, RowTexts> all_rows(const jet::Database& db) {
  std::map<std::string, RowTexts> out;
  for (const char* t : {"clientes", "trabajos"}) out[t] = testsupport::row_texts(db, db.table(t));
  return out;
}

std::vector<Scenario> scenarios(const Bytes& original) {
  auto db = jet::Database::open(jet::memory_file("db", original));
  const auto& t = db->table("trabajos");
  jet::RowDecoder dec(jet::pager_of(*db), t);
  struct Job {
    jet::RowId id;
    int64_t codcli;
    std::string desc;
    size_t memo;
  };
  std::vector<Job> jobs;
  std::vector<jet::Value> v;
  jet::scan_rows(*db, t, [&](const jet::RowLocation& l) {
    dec.decode(l.bytes, l.data_page, v);
    jobs.push_back({l.id, v[1].i, v[2].s, v[3].null ? 0 : v[3].s.size()});
  });
  std::map<int64_t, jet::RowId> clients;
  jet::RowDecoder cdec(jet::pager_of(*db), db->table("clientes"));
  jet::scan_rows(*db, db->table("clientes"), [&](const jet::RowLocation& l) {
    cdec.decode(l.bytes, l.data_page, v);
    clients[v[0].i] = l.id;
  });

  std::vector<Scenario> out;
  Scenario purge{"purge", {{}, {}, {}}};
  size_t n = 0;
  for (const Job& j : jobs)
    if (j.codcli == 2 || j.codcli == 5) purge.groups[n++ % 3].push_back({"trabajos", j.id});
  out.push_back(purge);
  // The same purge with a group's memory of a few pages: its index pages go
  // out ahead of the group, the rows held back until it is written.
  Scenario ahead = purge;
  ahead.name = "purge, index pages ahead of their group";
  ahead.group_memory = 32 * 1024;
  out.push_back(ahead);
  out.push_back({"cascade", {{{"clientes", clients.at(7)}, {"clientes", clients.at(11)}}}});
  std::vector<Job> by_memo = jobs;
  std::sort(by_memo.begin(), by_memo.end(), [](const Job& a, const Job& b) { return a.memo > b.memo; });
  Scenario lv{"long values", {{}, {}}};
  for (size_t i = 0; i < 8; ++i) lv.groups[i % 2].push_back({"trabajos", by_memo[i].id});
  out.push_back(lv);
  std::vector<Job> by_desc = jobs;
  std::sort(by_desc.begin(), by_desc.end(), [](const Job& a, const Job& b) { return a.desc < b.desc; });
  Scenario leaves{"emptied leaves", {{}}};
  for (size_t i = 40; i < 85; ++i) leaves.groups[0].push_back({"trabajos", by_desc[i].id});
  out.push_back(leaves);
  return out;
}

// Deletes the scenario's rows that are still live, group by group; returns
// how many deletions it made.
size_t run_deletions(Bytes& bytes, const Scenario& s, std::shared_ptr<testsupport::CrashLog> log = {}) {
  size_t made = 0;
  std::unique_ptr<jet::File> file;
  auto shared = std::make_shared<Bytes>(bytes);
  if (log)
    file = std::make_unique<testsupport::RecordingFile>("db", bytes, log);
  else
    file = jet::memory_file("db", shared);
  {
    auto db = jet::Database::open(std::move(file));
    db->set_write_release(jet::Database::WriteRelease::ByCaller);
    if (s.group_memory) db->set_group_memory(s.group_memory);
    for (const auto& group : s.groups) {
      std::map<std::string, std::set<jet::RowId>> live;
      for (const char* name : {"clientes", "trabajos"})
        jet::scan_rows(*db, db->table(name), [&](const jet::RowLocation& l) { live[name].insert(l.id); });
      for (const Target& target : group)
        if (live[target.table].count(target.row)) {
          db->delete_row(db->table(target.table), target.row);
          ++made;
        }
      db->end_writes();
    }
  }
  if (!log) bytes = *shared;
  return made;
}

// The stored bytes of every live row, by table and row.
std::map<std::pair<std::string, jet::RowId>, std::string> raw_rows(const Bytes& bytes) {
  auto db = jet::Database::open(jet::memory_file("db", bytes));
  std::map<std::pair<std::string, jet::RowId>, std::string> out;
  for (const char* t : {"clientes", "trabajos"})
    jet::scan_rows(*db, db->table(t), [&](const jet::RowLocation& l) {
      out[{t, l.id}] = std::string(l.bytes.begin(), l.bytes.end());
    });
  return out;
}

// The first row that differs between two sets of rows, or "".
std::string difference(const std::map<std::string, RowTexts>& got,
                       const std::map<std::string, RowTexts>& want) {
  for (const auto& [table, rows] : want) {
    const RowTexts& g = got.at(table);
    for (const auto& [id, text] : rows) {
      auto it = g.find(id);
      if (it == g.end())
        return table + " lacks row " + std::to_string(id.page) + ":" + std::to_string(id.row);
      if (it->second != text)
        return table + " row " + std::to_string(id.page) + ":" + std::to_string(id.row) + " differs";
    }
    for (const auto& [id, text] : g)
      if (!rows.count(id))
        return table + " still has row " + std::to_string(id.page) + ":" + std::to_string(id.row);
  }
  return "";
}

// Problems a power cut may leave and a repair puts right: anything of an
// index's structure (its pages can tear), a row count, a freed index page
// still in a tree.
bool repairable(const jet::check::Problem& problem, const jet::check::Report& report) {
  using Kind = jet::check::ProblemKind;
  switch (problem.kind) {
    case Kind::RowCount:
      return true;
    case Kind::KeyDisagrees: {
      // A torn page's keys: on a page with entries out of order, doubled,
      // repeated or pointing nowhere, or on a page that lost the entry of a
      // row the cut-off deletion was taking, for a row it was taking too
      // (its entry gone from another index).
      bool lost_here = false, row_taken = false;
      for (const auto& p : report.problems) {
        if (&p == &problem || p.where.table != problem.where.table) continue;
        if (p.where == problem.where && p.page == problem.page &&
            (p.kind == Kind::EntryOrder || p.kind == Kind::EntryDoubled ||
             p.kind == Kind::UniqueKeyRepeated || p.kind == Kind::EntryToMissingRow ||
             p.kind == Kind::IndexTree || p.kind == Kind::Unreadable))
          return true;
        if (p.kind != Kind::RowWithoutEntry) continue;
        if (p.where == problem.where && problem.page &&
            std::find(p.leaves.begin(), p.leaves.end(), *problem.page) != p.leaves.end())
          lost_here = true;
        if (p.where != problem.where && p.row && p.row == problem.row) row_taken = true;
      }
      return lost_here && row_taken;
    }
    case Kind::PageShared:
      return problem.where.is_index() && problem.other && problem.other->is_index();
    case Kind::PageMarkedFree:
    case Kind::Unreadable:
    case Kind::UsageMap:
    case Kind::IndexTree:
    case Kind::EntryOrder:
    case Kind::EntryToMissingRow:
    case Kind::EntryDoubled:
    case Kind::RowWithoutEntry:
    case Kind::UniqueKeyRepeated:
      return problem.where.is_index();
    default:
      return false;
  }
}

// Under the sanitizers every image costs some twenty times as much: a
// sample of them keeps that build's run short.
constexpr size_t kStride = testsupport::sample_stride(9);

class PowerCut : public ::testing::TestWithParam<jet::Version> {};

TEST_P(PowerCut, EveryCrashImageKeepsTheLiveRowsAndRepairs) {
  const Bytes original = build_database(GetParam());
  const size_t page_size = GetParam() == jet::Version::Jet3 ? 2048 : 4096;
  size_t images = 0, reruns_clean = 0, repaired = 0;
  for (const Scenario& s : scenarios(original)) {
    SCOPED_TRACE(s.name);
    std::map<std::string, RowTexts> before, after;
    {
      auto db = jet::Database::open(jet::memory_file("db", original));
      before = all_rows(*db);
    }
    auto log = std::make_shared<testsupport::CrashLog>();
    {
      Bytes bytes = original;
      run_deletions(bytes, s, log);
      auto db = jet::Database::open(jet::memory_file("db", log->prefix(log->writes.size())));
      after = all_rows(*db);
      const auto report = jet::check::check(jet::pager_of(*db));
      ASSERT_TRUE(report.ok()) << report.problems.front().message;
    }
    // Jobs by the client they refer to, for the cascade's rule.
    std::map<std::string, std::set<jet::RowId>> jobs_of_client;

    const auto t0 = std::chrono::steady_clock::now();
    const size_t before_count = images;
    images += testsupport::for_each_crash_image(
        *log, page_size, 64, 19,
        [&](const std::string& what, const Bytes& image) {
          SCOPED_TRACE(what);
          auto db = jet::Database::open(jet::memory_file("db", image));
          const auto rows = all_rows(*db);
          for (const auto& [table, texts] : rows)
            for (const auto& [id, text] : texts) {
              auto it = before.at(table).find(id);
              ASSERT_TRUE(it != before.at(table).end()) << table << ": a row appeared";
              ASSERT_EQ(text, it->second) << table << ": a row changed";
            }
          for (const auto& [table, texts] : after)
            for (const auto& [id, text] : texts)
              ASSERT_TRUE(rows.at(table).count(id)) << table << ": a live row was lost";
          // No job is left whose client a cascade took.
          std::set<std::string> clients;
          for (const auto& [id, text] : rows.at("clientes")) clients.insert(text.substr(0, text.find(',')));
          for (const auto& [id, text] : rows.at("trabajos")) {
            const size_t a = text.find(',') + 1;
            ASSERT_TRUE(clients.count(text.substr(a, text.find(',', a) - a))) << "a job outlived its client";
          }
          const auto report = jet::check::check(jet::pager_of(*db));
          for (const auto& p : report.problems)
            ASSERT_TRUE(repairable(p, report)) << "jetcheck: " << p.message;
          db.reset();

          // The deletions run again on the image. The first one puts right
          // what the cut left before it writes, so they all go through and,
          // when one was made, leave a clean file; with none to make the
          // repair puts the image right.
          Bytes bytes = image;
          size_t made = 0;
          try {
            made = run_deletions(bytes, s);
          } catch (const jet::Error& e) {
            FAIL() << "the re-run failed: " << e.what();
          }
          if (made > 0) {
            auto rerun = jet::Database::open(jet::memory_file("db", bytes));
            const auto healed = jet::check::check(jet::pager_of(*rerun));
            ASSERT_TRUE(healed.ok()) << "after the re-run: " << healed.problems.front().message;
            ++reruns_clean;
          }
          const auto unrepaired = raw_rows(bytes);
          const auto result = jet::check::repair_bytes(bytes);
          ASSERT_NE(result.status, jet::check::RepairStatus::Refused) << result.message;
          ASSERT_TRUE(raw_rows(bytes) == unrepaired) << "the repair changed the bytes of a live row";
          if (result.status == jet::check::RepairStatus::Repaired) ++repaired;
          ASSERT_TRUE(
              std::equal(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(page_size), original.begin()))
              << "page 0 changed";
          auto fixed = jet::Database::open(jet::memory_file("db", bytes));
          const auto final_report = jet::check::check(jet::pager_of(*fixed));
          ASSERT_TRUE(final_report.ok()) << "after the repair: " << final_report.problems.front().message;
          ASSERT_EQ(difference(all_rows(*fixed), after), "");
        },
        kStride);
    std::cout << s.name << ": " << log->writes.size() << " writes, " << log->flushes.size() << " flushes, "
              << images - before_count << " images, "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() << " s\n";
  }
  std::cout << "power cut: " << images << " crash images, " << repaired << " repaired after the re-run, "
            << reruns_clean << " re-runs that deleted and left the file clean\n";
  EXPECT_GT(images, 1000u / kStride);
}

INSTANTIATE_TEST_SUITE_P(Jet3AndJet4, PowerCut, ::testing::Values(jet::Version::Jet3, jet::Version::Jet4),
                         [](const auto& p) { return p.param == jet::Version::Jet3 ? "Jet3" : "Jet4"; });

}  // namespace
