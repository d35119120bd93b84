#include "jet/builder/builder.h"

#include <chrono>
#include <cmath>
#include <functional>

#include "jet/builder/data_page_builder.h"
#include "jet/builder/header_writer.h"
#include "jet/builder/map_pool.h"
#include "jet/builder/page_file.h"
#include "jet/builder/query_rows.h"
#include "jet/builder/system_tables.h"
#include "jet/builder/table_layout.h"
#include "jet/builder/table_writer.h"
#include "jet/builder/usage_map_writer.h"
#include "jet/data/make_value.h"
#include "jet/error.h"
#include "jet/storage/file.h"
#include "jet/storage/header.h"

namespace jet {
namespace {

double now_as_date() {
  using namespace std::chrono;
  const double secs = duration<double>(system_clock::now().time_since_epoch()).count();
  return std::floor(secs) / 86400.0 + 25569.0;  // 1970-01-01 is day 25569
}

Header make_header(const BuildOptions& o) {
  Header h;
  h.version = o.version;
  h.code_page = 1252;
  h.sort_order = o.sort_order;
  h.sort_version = 0;
  h.creation_date = o.creation_date;
  h.db_key = o.encoding_key;
  return h;
}

struct Relationship {
  RelationshipDesign spec;
  int32_t id = 0;
  size_t table = 0, referenced = 0;           // positions in Impl::tables
  uint32_t fk_real = 0, referenced_real = 0;  // real indexes checked at the end
};

struct Query {
  QueryDesign spec;
  int32_t id = 0;
};

}  // namespace

struct Builder::Impl {
  std::filesystem::path target;
  BuildOptions options;
  Header header;
  const Format* format;
  PageFile file;
  MapPool maps;
  uint32_t global_map_page = 0;
  std::unique_ptr<TableWriter> system[4];
  std::vector<std::unique_ptr<TableWriter>> tables;
  std::vector<uint32_t> table_flags;  // each table's Flags in the catalog
  std::vector<Query> queries;
  std::vector<Relationship> relationships;
  uint32_t next_synthetic_id = 0x80000000u;
  bool failed = false;
  bool finished = false;

  Impl(std::filesystem::path t, BuildOptions o)
      : target(std::move(t)),
        options(o),
        header(make_header(options)),
        format(&header.format()),
        file(target, format->page_size, options.encoding_key),
        maps(*format, file) {
    if (options.creation_date == 0) options.creation_date = now_as_date();
    header.creation_date = options.creation_date;
    file.allocate();  // 0: header
    global_map_page = file.allocate();
    for (uint32_t p : kSystemTdefPage)
      if (file.allocate() != p)
        throw Error(ErrorCode::InvalidArgument, file.name(), "internal: system tdef pages");
    for (int i = 0; i < 4; ++i) {
      SystemTableDesign s = system_table_design(options.version, static_cast<SystemTable>(i));
      system[i] = std::make_unique<TableWriter>(
          header, file, maps,
          keyed(lay_out_table(*format, s.spec, kSystemTdefPage[i], kSystemTable, s.column_flags)),
          options.best_keys);
    }
  }

  // The table's text columns keyed by the file's order, or by General for
  // a stand-in (the definition written marks the header's order on them
  // all the same).
  TableDef keyed(TableDef def) const {
    const uint16_t order = options.general_keys ? uint16_t{1033} : options.sort_order;
    for (Column& c : def.columns)
      if (c.sort_order) c.sort_order = order;
    return def;
  }

  TableWriter& sys(SystemTable t) { return *system[static_cast<int>(t)]; }

  int32_t synthetic_id() { return static_cast<int32_t>(next_synthetic_id++); }

  bool name_taken(const std::string& name) const {
    for (const auto& t : tables)
      if (names_equal(t->def().name, name)) return true;
    for (const auto& q : queries)
      if (names_equal(q.spec.name, name)) return true;
    for (int i = 0; i < 4; ++i)
      if (names_equal(system[i]->def().name, name)) return true;
    return false;
  }

  size_t table_named(const std::string& name) const {
    for (size_t i = 0; i < tables.size(); ++i)
      if (names_equal(tables[i]->def().name, name)) return i;
    throw Error(ErrorCode::InvalidArgument, "", "there is no table named '" + name + "'");
  }

  std::vector<uint16_t> column_numbers(const TableDef& t, const std::vector<std::string>& names) const {
    std::vector<uint16_t> out;
    for (const auto& n : names) {
      auto pos = t.find_column(n);
      if (!pos)
        throw Error(ErrorCode::InvalidArgument, "", "table '" + t.name + "' has no column '" + n + "'");
      out.push_back(t.columns[*pos].number);
    }
    return out;
  }

  TableId add_table(const TableDesign& in) {
    if (name_taken(in.name))
      throw Error(ErrorCode::InvalidArgument, "",
                  "the database already has an object named '" + in.name + "'");
    if (in.catalog_flags & 0x80000002u)
      throw Error(ErrorCode::InvalidArgument, "",
                  "table '" + in.name + "': its flags would make it a system table");
    TableDesign spec = in;
    for (auto& ix : spec.indexes)
      if (ix.primary_key) ix.unique = ix.required = true;
    const uint32_t page = file.allocate();
    tables.push_back(std::make_unique<TableWriter>(
        header, file, maps, keyed(lay_out_table(*format, spec, page, kUserTable)), options.best_keys));
    table_flags.push_back(in.catalog_flags);
    return tables.size() - 1;
  }

  void add_relationship(const RelationshipDesign& in) {
    Relationship r;
    r.spec = in;
    r.table = table_named(in.table);
    r.referenced = table_named(in.referenced_table);
    TableWriter& fk = *tables[r.table];
    TableWriter& ref = *tables[r.referenced];
    if (r.spec.name.empty()) r.spec.name = ref.def().name + fk.def().name;
    check_object_name(r.spec.name, "relationship");
    for (const auto& other : relationships)
      if (names_equal(other.spec.name, r.spec.name))
        throw Error(ErrorCode::InvalidArgument, "", "two relationships are named '" + r.spec.name + "'");
    if (in.columns.empty() || in.columns.size() > 10 || in.columns.size() != in.referenced_columns.size())
      throw Error(ErrorCode::InvalidArgument, "",
                  "relationship '" + r.spec.name + "' needs 1 to 10 column pairs on both sides");
    const auto fk_cols = column_numbers(fk.def(), in.columns);
    const auto ref_cols = column_numbers(ref.def(), in.referenced_columns);
    for (size_t i = 0; i < fk_cols.size(); ++i) {
      const Column& a = fk.def().columns[*fk.def().column_by_number(fk_cols[i])];
      const Column& b = ref.def().columns[*ref.def().column_by_number(ref_cols[i])];
      if (a.type != b.type)
        throw Error(ErrorCode::InvalidArgument, "",
                    "relationship '" + r.spec.name + "': columns '" + a.name + "' and '" + b.name +
                        "' differ in type");
    }
    if (in.enforce_integrity) {
      auto unique = ref.unique_index_on(ref_cols);
      if (!unique)
        throw Error(ErrorCode::InvalidArgument, "",
                    "relationship '" + r.spec.name + "': table '" + ref.def().name +
                        "' has no unique index on the referenced columns");
      for (const IndexColumn& ic : ref.def().real_indexes[*unique].columns)
        if (!ic.ascending)
          throw Error(ErrorCode::InvalidArgument, "",
                      "relationship '" + r.spec.name + "': the referenced index must be ascending");
      r.referenced_real = *unique;
      r.fk_real = fk.foreign_key_index(fk_cols, maps);
      // Each side's logical index names the other's; both numbers are
      // known before either is added (a table may refer to itself).
      const uint32_t fk_number = static_cast<uint32_t>(fk.def().logical_indexes.size());
      const uint32_t ref_number =
          static_cast<uint32_t>(ref.def().logical_indexes.size()) + (r.table == r.referenced);
      LogicalIndex lf;
      lf.name = r.spec.name;
      lf.real_index = r.fk_real;
      lf.role = 2;
      lf.other_index = static_cast<int32_t>(ref_number);
      lf.other_table = ref.def().page;
      lf.cascade_update = in.cascade_updates ? 1 : 0;
      lf.cascade_delete = in.cascade_deletes ? 1 : 0;
      lf.type = 2;
      // Access names the referenced side ".rC"; a second one on the same
      // table needs a name of its own.
      LogicalIndex lr = lf;
      int taken = 0;
      for (const auto& l : ref.def().logical_indexes)
        if (l.name.rfind(".rC", 0) == 0) ++taken;
      if (r.table == r.referenced) ++taken;  // lf goes in first
      lr.name = taken ? ".rC" + std::to_string(taken) : ".rC";
      lr.real_index = r.referenced_real;
      lr.role = 1;
      lr.other_index = static_cast<int32_t>(fk_number);
      lr.other_table = fk.def().page;
      fk.add_logical_index(lf);
      ref.add_logical_index(lr);
    }
    r.id = synthetic_id();
    relationships.push_back(std::move(r));
  }

  void add_query(const QueryDesign& q) {
    if (name_taken(q.name))
      throw Error(ErrorCode::InvalidArgument, "",
                  "the database already has an object named '" + q.name + "'");
    check_object_name(q.name, "query");
    (void)query_rows(options.version, 0, q);  // refuses an incomplete query now rather than at the end
    queries.push_back(Query{q, synthetic_id()});
  }

  void catalog_row(int32_t id, int32_t parent, const std::string& name, int16_t type,
                   const std::string& owner, uint32_t flags) {
    std::vector<Value> row;
    row.push_back(make_long(id));
    row.push_back(make_long(parent));
    row.push_back(make_text(name));
    row.push_back(make_int(type));
    row.push_back(make_date(options.creation_date));
    row.push_back(make_date(options.creation_date));
    row.push_back(make_binary(owner));
    row.push_back(make_long(static_cast<int32_t>(flags)));
    const auto& cols = sys(SystemTable::Objects).def().columns;
    for (size_t i = row.size(); i < cols.size(); ++i) row.push_back(null_value(cols[i].type));
    sys(SystemTable::Objects).add_row(row);
  }

  void write_catalog() {
    const Version v = options.version;
    const Sids sid = jet_sids(v);
    catalog_row(kTablesId, kRootId, "Tables", 3, sid.engine, kSystemObjectFlags);
    catalog_row(kDatabasesId, kRootId, "Databases", 3, sid.engine, kSystemObjectFlags);
    catalog_row(kRelationshipsId, kRootId, "Relationships", 3, sid.engine, kSystemObjectFlags);
    catalog_row(kMSysDbId, kDatabasesId, "MSysDb", 2, sid.user, kSystemObjectFlags);
    for (int i = 0; i < 4; ++i)
      catalog_row(static_cast<int32_t>(kSystemTdefPage[i]), kTablesId, system[i]->def().name, 1, sid.engine,
                  kSystemObjectFlags);
    for (size_t i = 0; i < tables.size(); ++i)
      catalog_row(static_cast<int32_t>(tables[i]->def().page), kTablesId, tables[i]->def().name, 1, sid.user,
                  table_flags[i]);
    for (const auto& q : queries) catalog_row(q.id, kTablesId, q.spec.name, 5, sid.user, 0);
    for (const auto& r : relationships) catalog_row(r.id, kRelationshipsId, r.spec.name, 8, sid.user, 0);

    std::vector<AceRow> aces = system_aces(v);
    for (const auto& t : tables)
      for (auto& a : object_aces(v, static_cast<int32_t>(t->def().page))) aces.push_back(a);
    for (const auto& q : queries)
      for (auto& a : object_aces(v, q.id)) aces.push_back(a);
    for (const auto& a : aces) {
      const Value row[] = {make_long(a.object), make_binary(a.sid), make_long(a.acm),
                           make_bool(a.inheritable)};
      sys(SystemTable::Aces).add_row(row);
    }

    for (const auto& q : queries)
      for (const auto& row : query_rows(v, q.id, q.spec)) sys(SystemTable::Queries).add_row(row);

    for (const auto& r : relationships) {
      const int32_t grbit = (r.spec.enforce_integrity ? 0 : 0x2) | (r.spec.cascade_updates ? 0x100 : 0) |
                            (r.spec.cascade_deletes ? 0x1000 : 0);
      const auto n = static_cast<int32_t>(r.spec.columns.size());
      for (int32_t i = 0; i < n; ++i) {
        const Value row[] = {
            make_text(r.spec.name),
            make_long(grbit),
            make_long(n),
            make_long(i),
            make_text(tables[r.table]->def().name),
            make_text(
                tables[r.table]
                    ->def()
                    .columns[*tables[r.table]->def().find_column(r.spec.columns[static_cast<size_t>(i)])]
                    .name),
            make_text(tables[r.referenced]->def().name),
            make_text(tables[r.referenced]
                          ->def()
                          .columns[*tables[r.referenced]->def().find_column(
                              r.spec.referenced_columns[static_cast<size_t>(i)])]
                          .name)};
        sys(SystemTable::Relationships).add_row(row);
      }
    }
  }

  void finish() {
    for (auto& t : tables) t->flush();
    write_catalog();
    for (auto& s : system) s->flush();

    for (auto& s : system) s->build_indexes();
    for (auto& t : tables) t->build_indexes();
    for (const auto& r : relationships) {
      if (!r.spec.enforce_integrity) continue;
      const std::string missing = tables[r.table]->index(r.fk_real).first_key_missing_from(
          tables[r.referenced]->index(r.referenced_real));
      if (!missing.empty())
        throw Error(ErrorCode::InvalidArgument, "",
                    "relationship '" + r.spec.name + "': a row of '" + tables[r.table]->def().name +
                        "' refers to a row '" + tables[r.referenced]->def().name + "' does not have (key " +
                        missing + ")");
    }
    for (auto& s : system) s->release_indexes();
    for (auto& t : tables) t->release_indexes();

    for (auto& s : system) s->write_definition(maps);
    for (auto& t : tables) t->write_definition(maps);
    maps.write_all();

    // The global map last: every page is allocated by now.
    DataPageBuilder global(*format, global_map_page, 1);
    std::vector<uint8_t> row(usage_map_row_length(*format), 0);
    global.add(row);
    global.add(row);
    write_global_map(file.page_count(), global.row(0));
    file.write(global_map_page, global.bytes());
    file.write(0, make_header_page(*format, options.creation_date, options.encoding_key, options.sort_order));
    file.commit();
  }
};

Builder::Builder(std::filesystem::path target, BuildOptions options) {
  const std::string name = path_to_utf8(target);
  try {
    impl_ = std::make_unique<Impl>(std::move(target), options);
  } catch (const Error& e) {
    if (!e.file().empty()) throw;
    throw Error(e.code(), name, e.detail(), e.page());
  }
}

Builder::~Builder() = default;

void Builder::step(const std::function<void()>& fn) {
  Impl& impl = *impl_;
  if (impl.failed) throw Error(ErrorCode::InvalidArgument, impl.file.name(), "the build failed earlier");
  if (impl.finished) throw Error(ErrorCode::InvalidArgument, impl.file.name(), "the build is finished");
  try {
    fn();
  } catch (const Error& e) {
    impl.failed = true;
    impl.file.abandon();
    if (!e.file().empty()) throw;
    throw Error(e.code(), impl.file.name(), e.detail(), e.page());
  } catch (...) {
    impl.failed = true;
    impl.file.abandon();
    throw;
  }
}

Builder::TableId Builder::add_table(const TableDesign& spec) {
  TableId id = 0;
  step([&] { id = impl_->add_table(spec); });
  return id;
}

void Builder::add_row(TableId table, std::span<const Value> values) {
  step([&] {
    if (table >= impl_->tables.size()) throw Error(ErrorCode::InvalidArgument, "", "no such table");
    impl_->tables[table]->add_row(values);
  });
}

void Builder::add_relationship(const RelationshipDesign& spec) {
  step([&] { impl_->add_relationship(spec); });
}

void Builder::add_query(const QueryDesign& spec) {
  step([&] { impl_->add_query(spec); });
}

void Builder::finish() {
  step([&] {
    impl_->finish();
    impl_->finished = true;
  });
}

}  // namespace jet
