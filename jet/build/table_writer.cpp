#include "jet/build/table_writer.h"

#include <algorithm>
#include <numeric>

#include "jet/build/table_layout.h"
#include "jet/build/tdef_writer.h"
#include "jet/error.h"
#include "jet/index/key_encoding.h"
#include "jet/rows/value_encoder.h"

namespace jet {
namespace {

// A data page with less room than this leaves the table's free-space map.
size_t roomy_threshold(const Format& f) {
  return f.page_size / 8;
}

}  // namespace

TableWriter::TableWriter(const Header& header, PageFile& file, MapPool& maps, TableDef def, bool best_keys)
    : header_(&header),
      best_keys_(best_keys),
      format_(&header.format()),
      file_(&file),
      def_(std::move(def)),
      encoder_(*format_, def_) {
  def_.owned_map = maps.allocate();
  def_.free_map = maps.allocate();
  for (auto& r : def_.real_indexes) {
    r.map = maps.allocate();
    indexes_.emplace_back(*format_, def_.page, r.unique(),
                          "index '" + index_name(r.number) + "' of table '" + def_.name + "'");
  }
  for (size_t i = 0; i < def_.columns.size(); ++i)
    if (def_.columns[i].autonumber()) auto_column_ = i;
  index_columns_changed();
  long_value_of_.assign(def_.columns.size(), SIZE_MAX);
  for (auto& m : def_.long_value_maps) {
    m.owned = maps.allocate();
    m.free = maps.allocate();
    long_value_of_[*def_.column_by_number(m.column_number)] = long_values_.size();
    long_values_.emplace_back(*format_, file);
  }
}

std::string TableWriter::index_name(uint32_t real) const {
  for (const LogicalIndex& l : def_.logical_indexes)
    if (l.real_index == real) return l.name;
  return std::to_string(real);
}

uint32_t TableWriter::foreign_key_index(const std::vector<uint16_t>& columns, MapPool& maps) {
  for (const RealIndex& r : def_.real_indexes) {
    if (r.columns.size() != columns.size() || r.unique()) continue;
    bool same = true;
    for (size_t i = 0; i < columns.size(); ++i)
      same = same && r.columns[i].column_number == columns[i] && r.columns[i].ascending;
    if (same) return r.number;
  }
  if (rows_ > 0)
    throw Error(ErrorCode::InvalidArgument, "",
                "table '" + def_.name + "': relationships must be added before the table's rows");
  RealIndex r;
  r.number = static_cast<uint32_t>(def_.real_indexes.size());
  for (uint16_t c : columns) r.columns.push_back(IndexColumn{c, true});
  r.flags = real_index_flags(*format_, false, false, false);
  r.map = maps.allocate();
  def_.real_indexes.push_back(r);
  indexes_.emplace_back(*format_, def_.page, false, "foreign key index of table '" + def_.name + "'");
  index_columns_changed();
  return r.number;
}

std::optional<uint32_t> TableWriter::unique_index_on(const std::vector<uint16_t>& columns) const {
  for (const RealIndex& r : def_.real_indexes) {
    if (!r.unique() || r.columns.size() != columns.size()) continue;
    bool same = true;
    for (size_t i = 0; i < columns.size(); ++i) same = same && r.columns[i].column_number == columns[i];
    if (same) return r.number;
  }
  return std::nullopt;
}

uint32_t TableWriter::add_logical_index(LogicalIndex l) {
  l.number = static_cast<uint32_t>(def_.logical_indexes.size());
  def_.logical_indexes.push_back(std::move(l));
  return def_.logical_indexes.back().number;
}

void TableWriter::add_row(std::span<const Value> in) {
  const auto& cols = def_.columns;
  if (in.size() != cols.size())
    throw Error(ErrorCode::InvalidArgument, "",
                "table '" + def_.name + "': a row needs " + std::to_string(cols.size()) + " values, got " +
                    std::to_string(in.size()));
  // The AutoNumber of a row that gives NULL.
  uint32_t next_auto = autonumber_;
  std::optional<Value> auto_value;
  if (auto_column_ != SIZE_MAX) {
    const Value& v = in[auto_column_];
    if (v.null) {
      if (autonumber_ == 0x7FFFFFFF)
        throw Error(ErrorCode::InvalidArgument, "", "table '" + def_.name + "': AutoNumber exhausted");
      auto_value = Value{ColumnType::Long, false, static_cast<int64_t>(autonumber_) + 1, 0, {}};
    }
    const int64_t n = auto_value ? auto_value->i : v.i;
    if (n > 0) next_auto = std::max(next_auto, static_cast<uint32_t>(std::min<int64_t>(n, 0x7FFFFFFF)));
  }
  auto value = [&](size_t i) -> const Value& {
    return i == auto_column_ && auto_value ? *auto_value : in[i];
  };

  // Keys first: a row whose key cannot be made is refused before anything
  // of it is written. The key encoding wants values of the column's type.
  for (size_t i : key_columns_) {
    key_values_[i] = value(i);
    key_values_[i].type = cols[i].type;
    if (cols[i].type == ColumnType::Boolean) key_values_[i].null = false;
  }
  keys_.resize(def_.real_indexes.size());
  for (const RealIndex& r : def_.real_indexes) {
    if (r.required())
      for (size_t i : index_columns_[r.number])
        if (key_values_[i].null)
          throw Error(ErrorCode::InvalidArgument, "",
                      "table '" + def_.name + "': column '" + cols[i].name + "' of index '" +
                          index_name(r.number) + "' cannot be NULL");
    if (best_keys_)
      encode_index_key_best(*header_, def_, r, key_values_, keys_[r.number]);
    else
      encode_index_key(*header_, def_, r, key_values_, keys_[r.number]);
  }

  // Fields; long values tentatively inline when small.
  fields_.resize(cols.size());
  long_data_.resize(cols.size());
  inline_.clear();
  for (size_t i = 0; i < cols.size(); ++i) {
    const Column& c = cols[i];
    const Value& v = value(i);
    if (!is_long_value(c.type)) {
      encode_field(format_->version, c, v, header_->code_page, fields_[i]);
      continue;
    }
    fields_[i].present = !v.null;
    fields_[i].bytes.assign(12, '\0');
    if (v.null) continue;
    long_data_[i] = encode_long_value_data(format_->version, c, v, header_->code_page);
    if (long_data_[i].size() <= kMaxInlineLongValue) {
      fields_[i].bytes.resize(12 + long_data_[i].size());
      inline_.push_back(i);
    }
  }
  // Too long a row: move the largest inline values out first.
  std::sort(inline_.begin(), inline_.end(),
            [&](size_t a, size_t b) { return long_data_[a].size() < long_data_[b].size(); });
  while (encoder_.size(fields_) > encoder_.max_row_size() && !inline_.empty()) {
    fields_[inline_.back()].bytes.resize(12);
    inline_.pop_back();
  }
  const size_t len = encoder_.size(fields_);
  if (len > encoder_.max_row_size())
    throw Error(ErrorCode::InvalidArgument, "",
                "table '" + def_.name + "': row of " + std::to_string(len) +
                    " bytes does not fit a page (at most " + std::to_string(encoder_.max_row_size()) + ")");
  for (size_t i = 0; i < cols.size(); ++i) {
    if (!is_long_value(cols[i].type) || value(i).null) continue;
    const bool inl = std::find(inline_.begin(), inline_.end(), i) != inline_.end();
    fields_[i].bytes =
        inl ? inline_long_value(long_data_[i]) : long_values_[long_value_of_[i]].store(long_data_[i]);
  }
  encoder_.encode(fields_, row_);

  if (!page_ || !page_->fits(row_.size())) {
    if (page_) {
      file_->write(page_->number(), page_->bytes());
      if (page_->free_space() >= roomy_threshold(*format_) && page_->row_count() < DataPageBuilder::kMaxRows)
        roomy_.push_back(page_->number());
    }
    page_.emplace(*format_, file_->allocate(), def_.page);
    pages_.push_back(page_->number());
  }
  const uint8_t r =
      page_->add(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(row_.data()), row_.size()));
  for (const RealIndex& ri : def_.real_indexes) {
    bool all_null = true, any_null = false;
    for (size_t i : index_columns_[ri.number]) {
      const bool null = key_values_[i].null;
      all_null = all_null && null;
      any_null = any_null || null;
    }
    if (all_null && ri.ignore_nulls()) continue;
    indexes_[ri.number].add(keys_[ri.number], all_null, any_null, page_->number(), r);
  }
  ++rows_;
  autonumber_ = next_auto;
}

void TableWriter::index_columns_changed() {
  index_columns_.clear();
  std::vector<bool> used(def_.columns.size(), false);
  for (const RealIndex& r : def_.real_indexes) {
    std::vector<size_t> pos;
    for (const IndexColumn& ic : r.columns) {
      const size_t i = *def_.column_by_number(ic.column_number);
      pos.push_back(i);
      used[i] = true;
    }
    index_columns_.push_back(std::move(pos));
  }
  key_columns_.clear();
  for (size_t i = 0; i < used.size(); ++i)
    if (used[i]) key_columns_.push_back(i);
  key_values_.resize(def_.columns.size());
  for (size_t i = 0; i < def_.columns.size(); ++i) key_values_[i] = Value::make_null(def_.columns[i].type);
}

void TableWriter::flush() {
  if (page_) {
    file_->write(page_->number(), page_->bytes());
    if (page_->free_space() >= roomy_threshold(*format_) && page_->row_count() < DataPageBuilder::kMaxRows)
      roomy_.push_back(page_->number());
    page_.reset();
  }
  for (auto& lv : long_values_) lv.flush();
}

void TableWriter::build_indexes() {
  index_pages_.assign(indexes_.size(), {});
  distinct_.assign(indexes_.size(), 0);
  for (size_t i = 0; i < indexes_.size(); ++i) {
    IndexBuilder::Result res = indexes_[i].build(*file_);
    def_.real_indexes[i].root = res.root;
    index_pages_[i] = std::move(res.pages);
    distinct_[i] = res.distinct_keys;
  }
}

void TableWriter::write_definition(MapPool& maps) {
  maps.fill(def_.owned_map, pages_);
  maps.fill(def_.free_map, roomy_);
  for (size_t i = 0; i < def_.real_indexes.size(); ++i) maps.fill(def_.real_indexes[i].map, index_pages_[i]);
  for (const LongValueMaps& m : def_.long_value_maps) {
    const LongValueWriter& w = long_values_[long_value_of_[*def_.column_by_number(m.column_number)]];
    maps.fill(m.owned, w.pages());
    maps.fill(m.free, w.pages_with_room());
  }
  def_.row_count = rows_;
  def_.autonumber = autonumber_;
  write_table_def(*format_, *file_, def_.page,
                  encode_table_def(*format_, def_, distinct_, header_->sort_order));
}

void TableWriter::release_indexes() {
  for (auto& ix : indexes_) ix.release();
}

}  // namespace jet
