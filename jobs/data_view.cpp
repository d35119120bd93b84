/*
 * Runs a view's record source and keeps its bound boxes and its Reposition handler in step with
 * the current row. A Refresh has to succeed before any row operation, since those fail without an
 * open record set. Refresh and the moves end in row_changed, which fills the boxes first and
 * raises the handler last; ViewRecordset only forwards to its view. A jet::Error from the engine
 * leaves as a ViewError that carries the view, the operation and the record source.
 */
#include "jobs/data_view.h"

#include "jobs/field_text.h"

namespace jobs {

DataView::DataView(std::string name, Workspace& workspace, Selection record_source)
    : name_(std::move(name)), workspace_(workspace), record_source_(std::move(record_source)) {}

template <class F>
decltype(auto) DataView::engine_call(ViewOperation op, F&& fn) const {
  try {
    return fn();
  } catch (const jet::Error& e) {
    ViewError error(name_, op, record_source_.text, ViewFault::Engine, e.detail(), e);
    throw error.in_table(table());
  }
}

void DataView::fail(ViewOperation op, ViewFault fault, std::string detail) const {
  ViewError error(name_, op, record_source_.text, fault, std::move(detail));
  throw error.in_table(table());
}

// Runs while an error is being built, so a second engine error is swallowed and gives an empty
// name instead of replacing the first.
std::string DataView::table() const {
  try {
    return rows_ ? rows_->table() : std::string();
  } catch (const jet::Error&) {
    return {};
  }
}

Rows& DataView::rows(ViewOperation op) const {
  if (!rows_) fail(op, ViewFault::NotOpen, "the view has no open record set");
  return *rows_;
}

void DataView::require_current_row(ViewOperation op) const {
  const Rows& r = rows(op);
  if (engine_call(op, [&] { return r.eof() || r.bof(); }))
    fail(op, ViewFault::NoCurrentRow, "no current row");
}

void DataView::Refresh() {
  // A failed refresh leaves no record set behind, so that no later step can
  // act on rows of an earlier selection.
  rows_.reset();
  std::shared_ptr<Connection> connection =
      engine_call(ViewOperation::Refresh, [&] { return workspace_.database(database_name_); });
  rows_ = engine_call(ViewOperation::Refresh,
                      [&] { return connection->run(record_source_.text, record_source_.parameters); });
  if (!rows_) fail(ViewOperation::Refresh, ViewFault::NotOpen, "the engine returned no record set");
  // The old rows were dropped above, before this assignment can release the connection that
  // produced them. Both members must be set before row_changed, whose handler may use this view at
  // once.
  connection_ = std::move(connection);
  row_changed();
}

// Keeps a reference, so the box must outlive the view's last change of row.
void DataView::Bind(TextBox& box, std::string field) {
  bindings_.push_back(Binding{box, std::move(field)});
}

void DataView::move(ViewOperation op) {
  Rows& r = rows(op);
  switch (op) {
    case ViewOperation::MoveFirst:
    case ViewOperation::MoveLast:
      // Like the classic data control: moving in an empty set is an error.
      if (engine_call(op, [&] { return r.eof() && r.bof(); }))
        fail(op, ViewFault::NoCurrentRow, "no current row");
      engine_call(op, [&] { op == ViewOperation::MoveFirst ? r.move_first() : r.move_last(); });
      break;
    default:
      // Stepping off the last row is allowed and leaves the view at the end with empty boxes; a
      // further MoveNext from there fails.
      if (engine_call(op, [&] { return r.eof(); })) fail(op, ViewFault::NoCurrentRow, "no current row");
      engine_call(op, [&] { r.move_next(); });
      break;
  }
  row_changed();
}

// Needs an open record set. `r` is not touched once the handler runs, because a Refresh from
// inside it destroys that record set.
void DataView::row_changed() {
  const Rows& r = *rows_;
  const bool on_row = engine_call(ViewOperation::Read, [&] { return !r.eof() && !r.bof(); });
  // Off any row the boxes show the empty text rather than a row no longer
  // current.
  for (Binding& b : bindings_)
    b.box.show(on_row ? field_text(engine_call(ViewOperation::Read, [&] { return r.field(b.field); })) : "");
  if (reposition_) reposition_();
}

bool ViewRecordset::Eof() const {
  const Rows& r = view_.rows(ViewOperation::Read);
  return view_.engine_call(ViewOperation::Read, [&] { return r.eof(); });
}

bool ViewRecordset::Bof() const {
  const Rows& r = view_.rows(ViewOperation::Read);
  return view_.engine_call(ViewOperation::Read, [&] { return r.bof(); });
}

void ViewRecordset::MoveFirst() {
  view_.move(ViewOperation::MoveFirst);
}
void ViewRecordset::MoveLast() {
  view_.move(ViewOperation::MoveLast);
}
void ViewRecordset::MoveNext() {
  view_.move(ViewOperation::MoveNext);
}

int32_t ViewRecordset::RecordCount() const {
  const Rows& r = view_.rows(ViewOperation::Read);
  return view_.engine_call(ViewOperation::Read, [&] { return r.record_count(); });
}

// Does not call row_changed: the boxes keep the deleted row's text and Reposition waits for the
// next move or Refresh.
void ViewRecordset::Delete() {
  view_.require_current_row(ViewOperation::Delete);
  Rows& r = view_.rows(ViewOperation::Delete);
  view_.engine_call(ViewOperation::Delete, [&] { r.delete_current(); });
}

jet::Value ViewRecordset::Field(std::string_view name) const {
  view_.require_current_row(ViewOperation::Read);
  const Rows& r = view_.rows(ViewOperation::Read);
  return view_.engine_call(ViewOperation::Read, [&] { return r.field(name); });
}

}  // namespace jobs
