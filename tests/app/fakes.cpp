/*
 * Lets tests exercise code written against jobs::Engine with no database file. FakeEngine::open
 * hands out a connection whose run finds a source by its exact text and returns a cursor over its
 * own copy of that table. The connection holds references to the engine and the log, so both must
 * outlive it, and sources or failures set after open still count at the next run.
 */
#include "fakes.h"

#include <algorithm>

namespace apptest {

jet::Value text(std::string s) {
  return jet::Value{jet::ColumnType::Text, false, 0, 0, std::move(s)};
}
jet::Value number(int64_t i) {
  return jet::Value{jet::ColumnType::Long, false, i, 0, {}};
}
jet::Value null_text() {
  return jet::Value::make_null(jet::ColumnType::Text);
}

namespace {

// pos_ counts rows from 1, with 0 for an empty table on opening and size + 1 for the place past
// the last row.
class FakeRows : public jobs::Rows {
 public:
  FakeRows(FakeTable table, std::string source, bool refuse_deletes)
      : table_(std::move(table)), source_(std::move(source)), refuse_deletes_(refuse_deletes) {
    pos_ = table_.rows.empty() ? 0 : 1;
    seen_ = pos_;
  }
  bool eof() const override { return pos_ > table_.rows.size() || table_.rows.empty(); }
  bool bof() const override { return pos_ == 0; }
  void move_first() override {
    pos_ = 1;
    seen_ = std::max<size_t>(seen_, 1);
  }
  void move_last() override { pos_ = seen_ = table_.rows.size(); }
  void move_next() override {
    ++pos_;
    seen_ = std::max(seen_, std::min(pos_, table_.rows.size()));
  }
  // Gives the furthest row reached, not the table's size: three rows count as 1 on opening and as
  // 3 after move_last.
  int32_t record_count() const override { return static_cast<int32_t>(seen_); }
  jet::Value field(std::string_view name) const override {
    for (size_t c = 0; c < table_.columns.size(); ++c)
      if (table_.columns[c] == name) return table_.rows.at(pos_ - 1).at(c);
    throw jet::Error(jet::ErrorCode::NotFound, "fake.mdb",
                     "no field " + std::string(name) + " in " + source_);
  }
  void delete_current() override {
    if (refuse_deletes_) throw jet::Error(jet::ErrorCode::Locked, "fake.mdb", "in use");
  }
  // A source with a space in it is taken as a statement, which has no table name.
  std::string table() const override { return source_.find(' ') == std::string::npos ? source_ : ""; }

 private:
  FakeTable table_;
  std::string source_;
  bool refuse_deletes_;
  size_t pos_ = 0;
  size_t seen_ = 0;
};

class FakeConnection : public jobs::Connection {
 public:
  FakeConnection(FakeEngine& engine, Log& log) : engine_(engine), log_(log) {}
  std::unique_ptr<jobs::Rows> run(std::string_view source, std::span<const jobs::Parameter>) override {
    log_.push_back("run " + std::string(source));
    // The hook comes before both lookups, so it can still change what this very run finds.
    if (engine_.on_run) engine_.on_run(source);
    auto failing = engine_.fail_run.find(std::string(source));
    if (failing != engine_.fail_run.end()) throw jet::Error(failing->second, "fake.mdb", "cannot run it");
    auto it = engine_.sources.find(std::string(source));
    if (it == engine_.sources.end())
      throw jet::Error(jet::ErrorCode::NotFound, "fake.mdb", "no table or query " + std::string(source));
    return std::make_unique<FakeRows>(it->second, std::string(source), engine_.refuse_deletes);
  }

 private:
  FakeEngine& engine_;
  Log& log_;
};

}  // namespace

std::shared_ptr<jobs::Connection> FakeEngine::open(const std::string& path) {
  log_.push_back("open " + path);
  ++opens;
  if (!files.count(path)) throw jet::Error(jet::ErrorCode::Io, path, "cannot open the file");
  return std::make_shared<FakeConnection>(*this, log_);
}

}  // namespace apptest
