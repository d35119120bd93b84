#include "jet/query/recordset.h"

#include <algorithm>

#include "jet/query/engine.h"
#include "jet/query/executor.h"
#include "jet/rows/row_decoder.h"
#include "jet/storage/guarded.h"
#include "jet/write/row_deleter.h"

namespace jet {

struct Recordset::Impl {
  std::string source;
  Params params;
  std::shared_ptr<const query::Evaluated> result;
  // Updatable: the rows known to be gone, by position; empty until the
  // first one is (most sets never see one).
  std::vector<bool> deleted;
  bool wrote = false;  // deleted rows: give write access back when done

  bool is_deleted(size_t pos) const { return pos < deleted.size() && deleted[pos]; }
  void mark_deleted(size_t pos, size_t rows) {
    if (deleted.empty()) deleted.assign(rows, false);
    deleted[pos] = true;
  }

  // The current row's values, read when first asked for after a move.
  bool loaded = false;
  const std::vector<Value>* current = nullptr;
  std::vector<Value> values, row;
  // A set over a table's own columns keeps the current row's bytes as read
  // then and decodes each column the first time it is asked for.
  std::vector<uint8_t> bytes;
  uint32_t page = 0;
  RowLayout layout;
  std::vector<uint8_t> decoded;
};

namespace {

[[noreturn]] void no_current(const std::string& file, const std::string& why) {
  throw Error(ErrorCode::NoCurrentRow, file, why);
}

}  // namespace

Recordset::Recordset(query::QueryEngine& engine, RowDeleter& deleter, std::string_view source,
                     const Params& params)
    : engine_(&engine), deleter_(&deleter), impl_(std::make_unique<Impl>()) {
  impl_->source.assign(source);
  impl_->params = params;
  evaluate();
}

Recordset::~Recordset() {
  if (impl_->wrote) {
    try {
      deleter_->deletions_done();
    } catch (const Error&) {
      // Every deletion reached the operating system when it returned; what
      // is lost here is only the early flush to disk, which closing repeats.
    }
  }
}

const std::string& Recordset::file_name() const {
  return engine_->pager().file_name();
}

void Recordset::evaluate() {
  auto result = engine_->evaluate(impl_->source, impl_->params);
  impl_->result = std::move(result);
  size_ = impl_->result->size();
  impl_->deleted.clear();
  impl_->loaded = false;
  pos_ = 0;
  bof_ = eof_ = size_ == 0;
  visited_ = size_ ? 1 : 0;
  deleted_ = 0;
}

void Recordset::requery() {
  if (impl_->wrote) {
    impl_->wrote = false;
    deleter_->deletions_done();
  }
  evaluate();
}

bool Recordset::bof() const {
  return bof_;
}
bool Recordset::eof() const {
  return eof_;
}

void Recordset::move_first() {
  if (size_ == 0) no_current(file_name(), "the record set has no rows");
  pos_ = 0;
  bof_ = eof_ = false;
  impl_->loaded = false;
  visited_ = std::max<size_t>(visited_, 1);
}

void Recordset::move_last() {
  if (size_ == 0) no_current(file_name(), "the record set has no rows");
  pos_ = size_ - 1;
  bof_ = eof_ = false;
  impl_->loaded = false;
  visited_ = size_;
}

void Recordset::move_next() {
  if (eof_) no_current(file_name(), "the record set is already past its last row");
  impl_->loaded = false;
  if (bof_) {
    bof_ = false;
    pos_ = 0;
  } else if (pos_ + 1 >= size_) {
    eof_ = true;
    pos_ = size_;
    return;
  } else {
    ++pos_;
  }
  visited_ = std::max(visited_, pos_ + 1);
}

void Recordset::move_previous() {
  if (bof_) no_current(file_name(), "the record set is already before its first row");
  impl_->loaded = false;
  if (eof_) {
    eof_ = false;
    pos_ = size_ - 1;
  } else if (pos_ == 0) {
    bof_ = true;
  } else {
    --pos_;
  }
}

int32_t Recordset::record_count() const {
  const size_t n = visited_ > deleted_ ? visited_ - deleted_ : 0;
  return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
}

const std::vector<Field>& Recordset::fields() const {
  return impl_->result->plan->fields;
}

bool Recordset::updatable() const {
  return impl_->result->updatable();
}

const TableDef* Recordset::base_table() const {
  return impl_->result->table.get();
}

const std::string& Recordset::source() const {
  return impl_->source;
}

void Recordset::need_current() const {
  if (bof_ || eof_)
    no_current(file_name(), bof_ ? "there is no current row: the record set is before its first row"
                                 : "there is no current row: the record set is past its last row");
}

std::optional<RowId> Recordset::row_id() const {
  need_current();
  if (!updatable()) return std::nullopt;
  return impl_->result->ids[pos_];
}

bool Recordset::current_deleted() const {
  return updatable() && !bof_ && !eof_ && impl_->is_deleted(pos_);
}

const Value& Recordset::field(size_t index) const {
  need_current();
  const auto& fs = fields();
  if (index >= fs.size())
    throw Error(ErrorCode::NotFound, file_name(),
                "the record set has " + std::to_string(fs.size()) + " fields; there is no field " +
                    std::to_string(index));
  Impl& m = *impl_;
  if (!m.loaded) {
    m.decoded.clear();
    const query::Evaluated& r = *m.result;
    if (!r.updatable()) {
      r.rows.get(pos_, m.values);
      m.current = &m.values;
    } else {
      if (m.is_deleted(pos_)) no_current(file_name(), "the current row has been deleted");
      const query::Plan& plan = *r.plan;
      if (plan.outputs_are_row) {
        if (!query::copy_live_row(engine_->pager(), *r.table, r.ids[pos_], m.bytes, m.page)) {
          m.mark_deleted(pos_, size_);
          no_current(file_name(), "the current row has been deleted");
        }
        guarded(engine_->pager(),
                [&] { RowDecoder(engine_->pager(), *r.table).layout(m.bytes, m.page, m.layout); });
        m.values.resize(fs.size());
        m.decoded.assign(fs.size(), 0);
      } else if (!query::read_live_row(engine_->pager(), *r.table, r.ids[pos_], plan.output_wanted, m.row)) {
        m.mark_deleted(pos_, size_);
        no_current(file_name(), "the current row has been deleted");
      } else {
        query::EvalContext ctx{m.row.data(), &r.params};
        ctx.order = query::database_order(engine_->pager());
        m.values.clear();
        m.values.reserve(plan.outputs.size());
        for (const auto& o : plan.outputs) m.values.push_back(query::eval(o, ctx));
      }
      m.current = &m.values;
    }
    m.loaded = true;
  }
  if (!m.decoded.empty() && !m.decoded[index]) {
    m.values[index] = guarded(engine_->pager(), [&] {
      return RowDecoder(engine_->pager(), *m.result->table).value(m.bytes, m.layout, index, m.page);
    });
    m.decoded[index] = 1;
  }
  return (*m.current)[index];
}

const Value& Recordset::field(std::string_view name) const {
  const auto& fs = fields();
  for (size_t i = 0; i < fs.size(); ++i)
    if (names_equal(fs[i].name, name)) return field(i);
  // "table.column" also finds a field named after the column alone, when
  // only one field has that name.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view column = name.substr(dot + 1);
    size_t found = fs.size(), count = 0;
    for (size_t i = 0; i < fs.size(); ++i)
      if (names_equal(fs[i].name, column)) found = i, ++count;
    if (count == 1) return field(found);
  }
  std::string names;
  for (const auto& f : fs) names += (names.empty() ? "" : ", ") + f.name;
  throw Error(ErrorCode::NotFound, file_name(),
              "the record set has no field '" + std::string(name) + "' (its fields: " + names + ")", -1,
              {.field = std::string(name)});
}

void Recordset::delete_current() {
  need_current();
  const query::Evaluated& r = *impl_->result;
  if (!r.updatable())
    throw Error(ErrorCode::NotSupported, file_name(),
                "the rows of this record set cannot be deleted: " + r.plan->read_only_reason);
  if (impl_->is_deleted(pos_)) no_current(file_name(), "the current row has already been deleted");
  try {
    deleter_->delete_row(*r.table, r.ids[pos_]);
  } catch (const Error& e) {
    // Another program deleted the row: the set has no current row any more.
    if (e.code() == ErrorCode::RowDeleted) {
      impl_->mark_deleted(pos_, size_);
      impl_->loaded = false;
    }
    throw;
  }
  impl_->wrote = true;
  impl_->mark_deleted(pos_, size_);
  impl_->loaded = false;
  ++deleted_;
}

}  // namespace jet
