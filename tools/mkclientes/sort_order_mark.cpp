#include "tools/mkclientes/sort_order_mark.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "jet/database_inspect.h"
#include "jet/storage/bytes.h"
#include "jet/storage/header.h"

namespace mkclientes {

void mark_sort_order(const std::filesystem::path& file, uint16_t lcid, uint16_t code_page) {
  struct Patch {
    uint64_t at;
    uint16_t value;
  };
  std::vector<Patch> patches;
  jet::Version version;
  size_t page_size;
  {
    auto db = jet::Database::open(file);
    const jet::Format& f = jet::pager_of(*db).format();
    version = f.version;
    page_size = f.page_size;
    for (const jet::CatalogEntry* e : db->catalog().user_tables()) {
      const jet::TableDef& t = db->table(e->name);
      jet::PageRef page = jet::pager_of(*db).read(t.page);
      jet::Bytes b(*page);
      const uint16_t cols = jet::u16(b, f.tdef_col_count);
      const uint32_t real = jet::u32(b, f.tdef_realidx_count);
      size_t pos = f.tdef_body + real * f.realidx_stats_size;
      for (uint16_t c = 0; c < cols; ++c, pos += f.col_size) {
        if (pos + f.col_size > f.page_size)
          throw std::runtime_error("the columns of '" + t.name +
                                   "' go on past the first page of its definition");
        const auto type = static_cast<jet::ColumnType>(jet::u8(b, pos + f.col_type));
        if (type != jet::ColumnType::Text && type != jet::ColumnType::Memo) continue;
        patches.push_back({uint64_t{t.page} * f.page_size + pos + f.col_sort_order, lcid});
        if (code_page != 0 && f.col_code_page != 0)
          patches.push_back({uint64_t{t.page} * f.page_size + pos + f.col_code_page, code_page});
      }
    }
  }
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<uint8_t> page0(page_size);
  io.read(reinterpret_cast<char*>(page0.data()), static_cast<std::streamsize>(page0.size()));
  jet::toggle_header_mask(page0, version);
  jet::put_u16(page0, version == jet::Version::Jet3 ? 0x3A : 0x6E, lcid);
  if (code_page != 0 && version == jet::Version::Jet3) jet::put_u16(page0, 0x3C, code_page);
  jet::toggle_header_mask(page0, version);
  patches.push_back({0, 0});
  for (const Patch& p : patches) {
    io.seekp(static_cast<std::streamoff>(p.at));
    if (p.at == 0) {
      io.write(reinterpret_cast<const char*>(page0.data()), static_cast<std::streamsize>(page0.size()));
    } else {
      const char le[2] = {static_cast<char>(p.value & 0xFF), static_cast<char>(p.value >> 8)};
      io.write(le, 2);
    }
  }
  if (!io.flush()) throw std::runtime_error("cannot mark the sort order of " + file.string());
  if (jet::pager_of(*jet::Database::open(file)).header().sort_order != lcid)
    throw std::runtime_error("the sort order did not take");
}

}  // namespace mkclientes
