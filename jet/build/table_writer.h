// One table of a build: rows are encoded and packed into data pages that go
// to the file as soon as they are full; long values go to the columns' LVAL
// pages; each index collects its entries until the table is finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "jet/build/data_page_builder.h"
#include "jet/build/long_value_writer.h"
#include "jet/build/map_pool.h"
#include "jet/build/page_file.h"
#include "jet/data/value.h"
#include "jet/index/index_builder.h"
#include "jet/rows/row_encoder.h"
#include "jet/schema/table_def.h"
#include "jet/storage/header.h"

namespace jet {

class TableWriter {
 public:
  // `def` comes from lay_out_table; its usage-map rows are allocated here.
  // `best_keys`: a key the engine is not sure of is written as its best
  // reading instead of refused (BuildOptions::best_keys).
  TableWriter(const Header& header, PageFile& file, MapPool& maps, TableDef def, bool best_keys = false);
  TableWriter(const TableWriter&) = delete;  // the encoder points at def_
  TableWriter& operator=(const TableWriter&) = delete;

  const TableDef& def() const { return def_; }
  bool has_rows() const { return rows_ > 0; }

  // Adds a row (one value per column, in column order). Throws
  // InvalidArgument when a value does not fit or a required index column is
  // NULL; nothing of the row is written then.
  void add_row(std::span<const Value> values);

  // A real index on exactly `columns` (column numbers), non-unique, for a
  // foreign key: an existing one when the table has it, else a new one.
  // Throws InvalidArgument when rows were added already.
  uint32_t foreign_key_index(const std::vector<uint16_t>& columns, MapPool& maps);
  // A unique real index on exactly `columns`, or nullopt.
  std::optional<uint32_t> unique_index_on(const std::vector<uint16_t>& columns) const;
  // Adds a logical index (its number is assigned here) and returns it.
  uint32_t add_logical_index(LogicalIndex l);

  // Writes the pages still being filled.
  void flush();
  // Sorts and writes every index.
  void build_indexes();
  const IndexBuilder& index(uint32_t real) const { return indexes_[real]; }
  // Fills the table's usage maps and writes its definition. After
  // build_indexes().
  void write_definition(MapPool& maps);
  // Frees the index entries.
  void release_indexes();

 private:
  std::string index_name(uint32_t real) const;
  // Recomputes the column positions the indexes use.
  void index_columns_changed();

  const Header* header_;
  bool best_keys_ = false;
  const Format* format_;
  PageFile* file_;
  TableDef def_;
  RowEncoder encoder_;
  std::optional<DataPageBuilder> page_;
  std::vector<uint32_t> pages_, roomy_;
  std::vector<LongValueWriter> long_values_;  // one per Memo/OLE column
  std::vector<size_t> long_value_of_;         // column position -> long_values_ index
  std::vector<IndexBuilder> indexes_;         // one per real index
  std::vector<std::vector<uint32_t>> index_pages_;
  std::vector<uint32_t> distinct_;
  uint32_t rows_ = 0;
  uint32_t autonumber_ = 0;

  size_t auto_column_ = SIZE_MAX;                   // position of the AutoNumber column
  std::vector<std::vector<size_t>> index_columns_;  // column positions of each real index
  std::vector<size_t> key_columns_;                 // positions used by any index

  // Scratch, kept to avoid allocations per row.
  std::vector<Value> key_values_;  // the key columns' values of the row (others NULL)
  std::vector<FieldBytes> fields_;
  std::vector<std::string> long_data_;
  std::vector<size_t> inline_;
  std::vector<std::vector<uint8_t>> keys_;
  std::string row_;
};

}  // namespace jet
