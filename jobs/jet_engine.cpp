#include "jobs/jet_engine.h"

#include <filesystem>
#include <optional>

#include "jet/database.h"
#include "jobs/long_path.h"

namespace jobs {
namespace {

// The UTF-8 text of a path as a path of this system (UTF-16 on Windows, in
// its extended-length form when the path is long).
std::filesystem::path native_path(const std::string& text) {
#ifdef _WIN32
  const std::string spelled = extended_length_path(text);
#else
  const std::string& spelled = text;
#endif
  return std::filesystem::path(std::u8string(spelled.begin(), spelled.end()));
}

// A whole table, read when it is run. Interim: until the query layer is in,
// only plain table names run, and deletion is refused.
class TableRows : public Rows {
 public:
  TableRows(const jet::TableDef& def, std::vector<std::vector<jet::Value>> rows, std::string file)
      : def_(def), rows_(std::move(rows)), file_(std::move(file)) {
    pos_ = rows_.empty() ? 0 : 1;
    seen_ = rows_.empty() ? 0 : 1;
  }
  bool eof() const override { return pos_ > rows_.size(); }
  bool bof() const override { return pos_ == 0; }
  void move_first() override {
    pos_ = 1;
    seen_ = std::max<size_t>(seen_, 1);
  }
  void move_last() override {
    pos_ = rows_.size();
    seen_ = rows_.size();
  }
  void move_next() override {
    ++pos_;
    seen_ = std::max(seen_, std::min(pos_, rows_.size()));
  }
  int32_t record_count() const override { return static_cast<int32_t>(seen_); }
  jet::Value field(std::string_view name) const override {
    std::optional<size_t> c = def_.find_column(name);
    if (!c)
      throw jet::Error(jet::ErrorCode::NotFound, file_, "no field " + std::string(name) + " in " + def_.name);
    return rows_.at(pos_ - 1).at(*c);
  }
  void delete_current() override {
    throw jet::Error(jet::ErrorCode::NotSupported, file_, "deleting rows is not available yet");
  }

 private:
  const jet::TableDef& def_;
  std::vector<std::vector<jet::Value>> rows_;
  std::string file_;
  size_t pos_ = 0;  // 0: before the first row; rows_.size() + 1: past the last
  size_t seen_ = 0;
};

class JetConnection : public Connection {
 public:
  explicit JetConnection(std::unique_ptr<jet::Database> db) : db_(std::move(db)) {}
  std::unique_ptr<Rows> run(std::string_view source, std::span<const Parameter> parameters) override {
    if (!parameters.empty() || source.find(' ') != std::string_view::npos)
      throw jet::Error(jet::ErrorCode::NotSupported, db_->file_name(), "queries are not available yet");
    const jet::TableDef& def = db_->table(source);
    return std::make_unique<TableRows>(def, db_->read_all(def), db_->file_name());
  }

 private:
  std::unique_ptr<jet::Database> db_;
};

}  // namespace

std::shared_ptr<Connection> JetEngine::open(const std::string& path) {
  return std::make_shared<JetConnection>(jet::Database::open(native_path(path), jet::OpenMode::SharedUpdate));
}

}  // namespace jobs
