// The data control: a hidden view over one record set of a database file.
// Its bound text boxes follow the current row, and every change of that row
// raises Reposition once the boxes show it, before the operation returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jobs/engine.h"
#include "jobs/text_box.h"
#include "jobs/view_error.h"
#include "jobs/workspace.h"

namespace jobs {

// The database a view names before start-up points it at the real one.
inline constexpr std::string_view kDesignDatabaseName = "C:\\comparte\\bases\\clientes.mdb";
inline constexpr std::string_view kConnect = "Access";

// A record source: a table or saved query name, or a select text with the
// values of its parameters (which never become part of the text).
struct Selection {
  std::string text;
  std::vector<Parameter> parameters;

  Selection(std::string t) : text(std::move(t)) {}  // NOLINT: a plain text is a selection
  Selection(const char* t) : text(t) {}             // NOLINT
  Selection(std::string t, std::vector<Parameter> p) : text(std::move(t)), parameters(std::move(p)) {}
};

class DataView;

// The view's current record set, as `Data1.Recordset()` hands it out. It
// holds no rows itself: every call goes to the record set that the view holds
// at that moment. Moves raise the view's Reposition.
class ViewRecordset {
 public:
  explicit ViewRecordset(DataView& view) : view_(view) {}

  bool Eof() const;  // past the last row; with Bof() also when there are no rows
  bool Bof() const;  // before the first row
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  int32_t RecordCount() const;  // after MoveLast, the number of rows
  void Delete();                // removes the current row from its table; the view stays put
  jet::Value Field(std::string_view name) const;

 private:
  DataView& view_;
};

class DataView {
 public:
  // `name` names the view in error reports ("Data1"); `record_source` is its
  // design record source. Its DatabaseName starts as the design one.
  DataView(std::string name, Workspace& workspace, Selection record_source);
  DataView(const DataView&) = delete;
  DataView& operator=(const DataView&) = delete;

  const std::string& Name() const { return name_; }
  std::string_view Connect() const { return kConnect; }

  // Both take effect at the next Refresh.
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(std::string path) { database_name_ = std::move(path); }
  const Selection& RecordSource() const { return record_source_; }
  void SetRecordSource(Selection source) { record_source_ = std::move(source); }

  // Opens the file if needed, runs the record source, replaces the record
  // set and stands on its first row (or on none), fills the bound boxes and
  // raises Reposition. On failure the view holds no record set and raises a
  // ViewError.
  void Refresh();

  ViewRecordset Recordset() { return ViewRecordset(*this); }

  // `box` shows `field` of the current row from the next change of row on.
  void Bind(TextBox& box, std::string field);
  // The handler of Reposition; runs nested in the operation that moved.
  void OnReposition(std::function<void()> handler) { reposition_ = std::move(handler); }

 private:
  friend class ViewRecordset;

  Rows& rows(ViewOperation op) const;
  std::string table() const;  // the record set's base table, for error reports
  // Runs an engine call, turning its jet::Error into this view's ViewError.
  template <class F>
  decltype(auto) engine_call(ViewOperation op, F&& fn) const;
  [[noreturn]] void fail(ViewOperation op, ViewFault fault, std::string detail) const;
  void require_current_row(ViewOperation op) const;
  void move(ViewOperation op);
  void row_changed();

  std::string name_;
  Workspace& workspace_;
  std::string database_name_{kDesignDatabaseName};
  Selection record_source_;
  std::shared_ptr<Connection> connection_;
  std::unique_ptr<Rows> rows_;
  struct Binding {
    TextBox& box;
    std::string field;
  };
  std::vector<Binding> bindings_;
  std::function<void()> reposition_;
};

}  // namespace jobs
