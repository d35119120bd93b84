#include "jet/builder/system_tables.h"

namespace jet {
namespace {

// Flag bits Jet sets on system columns: 0x10 on every one, 0x20 as well on
// the owner and security-id columns.
constexpr uint8_t kSys = 0x10;
constexpr uint8_t kSysSid = 0x30;

ColumnDesign col(const char* name, ColumnType t, uint16_t length = 0) {
  ColumnDesign c;
  c.name = name;
  c.type = t;
  c.length = length;
  c.compressed = false;
  return c;
}

IndexDesign index(const char* name, std::vector<const char*> cols, bool primary, bool unique,
                  bool ignore_nulls, bool required) {
  IndexDesign s;
  s.name = name;
  for (const char* c : cols) s.columns.push_back(IndexColumnDesign{c, true});
  s.primary_key = primary;
  s.unique = unique;
  s.ignore_nulls = ignore_nulls;
  s.required = required;
  return s;
}

}  // namespace

SystemTableDesign system_table_design(Version v, SystemTable which) {
  using T = ColumnType;
  // Binary columns of system tables hold up to 255 bytes in Jet 3, 510 in Jet 4.
  const uint16_t bin = v == Version::Jet3 ? 255 : 510;
  SystemTableDesign s;
  auto add = [&](ColumnDesign c, uint8_t flags = kSys) {
    s.spec.columns.push_back(std::move(c));
    s.column_flags.push_back(flags);
  };
  switch (which) {
    case SystemTable::Objects:
      s.spec.name = "MSysObjects";
      add(col("Id", T::Long));
      add(col("ParentId", T::Long));
      add(col("Name", T::Text, 255));
      add(col("Type", T::Integer));
      add(col("DateCreate", T::DateTime));
      add(col("DateUpdate", T::DateTime));
      add(col("Owner", T::Binary, bin), kSysSid);
      add(col("Flags", T::Long));
      add(col("Database", T::Memo));
      add(col("Connect", T::Memo));
      add(col("ForeignName", T::Text, 255));
      add(col("RmtInfoShort", T::Binary, bin));
      add(col("RmtInfoLong", T::Ole));
      add(col("Lv", T::Ole));
      add(col("LvProp", T::Ole));
      add(col("LvModule", T::Ole));
      add(col("LvExtra", T::Ole));
      s.spec.indexes.push_back(index("ParentIdName", {"ParentId", "Name"}, false, true, false, false));
      s.spec.indexes.push_back(index("Id", {"Id"}, true, true, false, false));
      break;
    case SystemTable::Aces:
      s.spec.name = "MSysACEs";
      add(col("ObjectId", T::Long));
      add(col("SID", T::Binary, bin), kSysSid);
      add(col("ACM", T::Long));
      add(col("FInheritable", T::Boolean));
      s.spec.indexes.push_back(index("ObjectId", {"ObjectId"}, false, false, false, true));
      break;
    case SystemTable::Queries:
      s.spec.name = "MSysQueries";
      add(col("ObjectId", T::Long));
      add(col("Attribute", T::Byte));
      add(col("Order", T::Binary, bin));
      add(col("Name1", T::Text, 255));
      add(col("Name2", T::Text, 255));
      add(col("Expression", T::Memo));
      add(col("Flag", T::Integer));
      if (v == Version::Jet4) add(col("LvExtra", T::Long));
      s.spec.indexes.push_back(
          index("ObjectIdAttribute", {"ObjectId", "Attribute", "Order"}, true, true, false, false));
      break;
    case SystemTable::Relationships:
      s.spec.name = "MSysRelationships";
      add(col("szRelationship", T::Text, 255));
      add(col("grbit", T::Long));
      add(col("ccolumn", T::Long));
      add(col("icolumn", T::Long));
      add(col("szObject", T::Text, 255));
      add(col("szColumn", T::Text, 255));
      add(col("szReferencedObject", T::Text, 255));
      add(col("szReferencedColumn", T::Text, 255));
      s.spec.indexes.push_back(index("szRelationship", {"szRelationship"}, false, false, true, false));
      s.spec.indexes.push_back(index("szObject", {"szObject"}, false, false, true, false));
      s.spec.indexes.push_back(
          index("szReferencedObject", {"szReferencedObject"}, false, false, true, false));
      break;
  }
  return s;
}

Sids jet_sids(Version v) {
  if (v == Version::Jet3) return Sids{"\x02\x03", "\x03\x01", "\x02\x04", "\x02\x01"};
  return Sids{"\x65\x89", "\x64\x8b", "\x65\x8e", "\x65\x8b"};
}

std::vector<AceRow> system_aces(Version v) {
  const Sids s = jet_sids(v);
  return {
      {2, s.user, 393216, false},
      {3, s.user, 393216, false},
      {4, s.user, 393216, false},
      {5, s.user, 917504, false},
      {kTablesId, s.group1, 983294, true},
      {kTablesId, s.user, 393217, false},
      {kRelationshipsId, s.group1, 983294, true},
      {kRelationshipsId, s.user, 393217, false},
      {kDatabasesId, s.user, 393216, false},
      {kMSysDbId, s.user, 393230, false},
      {kMSysDbId, s.group2, 14, false},
      {4, s.group2, 20, false},
      {5, s.group2, 20, false},
      {2, s.group2, 20, false},
      {kTablesId, s.group2, 1048319, true},
      {kRelationshipsId, s.group2, 1048575, true},
  };
}

std::vector<AceRow> object_aces(Version v, int32_t object) {
  const Sids s = jet_sids(v);
  return {{object, s.group1, 1048575, false},
          {object, s.user, 1048575, false},
          {object, s.group2, 1048575, false}};
}

}  // namespace jet
