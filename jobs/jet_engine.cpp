#include "jobs/jet_engine.h"

#include <filesystem>

#include "jet/database.h"
#include "jet/query/params.h"
#include "jet/query/recordset.h"
#include "jet/schema/table_def.h"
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

class JetRows : public Rows {
 public:
  explicit JetRows(std::unique_ptr<jet::Recordset> rs) : rs_(std::move(rs)) {}
  bool eof() const override { return rs_->eof(); }
  bool bof() const override { return rs_->bof(); }
  void move_first() override { rs_->move_first(); }
  void move_last() override { rs_->move_last(); }
  void move_next() override { rs_->move_next(); }
  int32_t record_count() const override { return rs_->record_count(); }
  jet::Value field(std::string_view name) const override { return rs_->field(name); }
  void delete_current() override { rs_->delete_current(); }
  std::string table() const override {
    const jet::TableDef* t = rs_->base_table();
    return t ? t->name : std::string();
  }

 private:
  std::unique_ptr<jet::Recordset> rs_;
};

class JetConnection : public Connection {
 public:
  explicit JetConnection(std::unique_ptr<jet::Database> db) : db_(std::move(db)) {
    db_->set_write_release(jet::Database::WriteRelease::ByCaller);
  }
  std::unique_ptr<Rows> run(std::string_view source, std::span<const Parameter> parameters) override {
    // Unnamed parameters fill the statement's `?` in order; named ones its
    // named parameters. Either way they are values, never query text.
    jet::Params params;
    for (const Parameter& p : parameters) {
      if (p.name.empty())
        params.add(p.value);
      else
        params.set(p.name, p.value);
    }
    return std::make_unique<JetRows>(db_->open_recordset(source, params));
  }
  void idle() override {
    db_->end_writes();
    db_->flush();
  }

 private:
  std::unique_ptr<jet::Database> db_;
};

}  // namespace

std::shared_ptr<Connection> JetEngine::open(const std::string& path) {
  return std::make_shared<JetConnection>(open_database(native_path(path)));
}

std::unique_ptr<jet::Database> JetEngine::open_database(const std::filesystem::path& path) {
  return jet::Database::open(path, jet::OpenMode::SharedUpdate);
}

}  // namespace jobs
