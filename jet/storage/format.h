// Per-version constants of the file format: page size and the offsets of
// every field that moves between Jet 3 (Access 97) and Jet 4 (Access 2000+).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jet/storage/version.h"

namespace jet {

struct Format {
  Version version;
  uint32_t page_size;

  // Data pages.
  size_t data_free;         // u16 free space
  size_t data_owner;        // u32 owning tdef page
  size_t data_row_count;    // u16 number of slots
  size_t data_row_table;    // first u16 slot entry

  // Table definition header.
  size_t tdef_length;
  size_t tdef_row_count;
  size_t tdef_autonumber;
  size_t tdef_table_type;
  size_t tdef_max_cols;
  size_t tdef_var_cols;
  size_t tdef_col_count;
  size_t tdef_logidx_count;
  size_t tdef_realidx_count;
  size_t tdef_owned_map;
  size_t tdef_free_map;
  size_t tdef_body;
  size_t realidx_stats_size;

  // Column descriptor.
  size_t col_size;
  size_t col_type;
  size_t col_num;
  size_t col_var_slot;
  size_t col_sort_order;
  size_t col_code_page;  // Jet 3 only; 0 marks "absent"
  size_t col_precision;
  size_t col_scale;
  size_t col_flags;
  size_t col_extra_flags;  // Jet 4 only; 0 marks "absent"
  size_t col_fixed_offset;
  size_t col_length;

  // Real and logical index descriptors.
  size_t realidx_size;
  size_t realidx_cols;  // 10 x {u16 column, u8 order}
  size_t realidx_map;
  size_t realidx_root;
  size_t realidx_flags;
  size_t logidx_size;
  size_t logidx_number;
  size_t logidx_real;
  size_t logidx_role;
  size_t logidx_other;
  size_t logidx_other_table;
  size_t logidx_cascade_update;
  size_t logidx_cascade_delete;
  size_t logidx_type;

  // Names in tdefs: length prefix size in bytes.
  size_t name_len_size;

  // Index pages.
  size_t idx_free;
  size_t idx_owner;
  size_t idx_prev;
  size_t idx_next;
  size_t idx_tail;
  size_t idx_prefix;       // u8 (Jet 3) or u16 (Jet 4)
  size_t idx_prefix_size;
  size_t idx_level;
  size_t idx_bitmap;
  size_t idx_entries;

  // Header: size of the masked region starting at 0x18.
  size_t header_mask_len;

  uint32_t data_header_size() const { return static_cast<uint32_t>(data_row_table); }
};

inline constexpr Format kJet3{
    Version::Jet3, 2048,
    0x02, 0x04, 0x08, 0x0A,
    0x08, 0x0C, 0x10, 0x14, 0x15, 0x17, 0x19, 0x1B, 0x1F, 0x23, 0x27, 0x2B, 8,
    18, 0, 1, 3, 9, 11, 11, 12, 13, 0, 14, 16,
    39, 0, 30, 34, 38,
    20, 0, 4, 8, 9, 13, 17, 18, 19,
    1,
    0x02, 0x04, 0x08, 0x0C, 0x10, 0x14, 1, 0x15, 0x16, 0xF8,
    126,
};

inline constexpr Format kJet4{
    Version::Jet4, 4096,
    0x02, 0x04, 0x0C, 0x0E,
    0x08, 0x10, 0x14, 0x28, 0x29, 0x2B, 0x2D, 0x2F, 0x33, 0x37, 0x3B, 0x3F, 12,
    25, 0, 5, 7, 11, 0, 11, 12, 15, 16, 21, 23,
    52, 4, 34, 38, 46,
    28, 4, 8, 12, 13, 17, 21, 22, 23,
    2,
    0x02, 0x04, 0x0C, 0x10, 0x14, 0x18, 2, 0x1A, 0x1B, 0x1E0,
    128,
};

// Flags of a row offset slot.
inline constexpr uint16_t kSlotOffsetMask = 0x1FFF;
inline constexpr uint16_t kSlotOverflow = 0x4000;
inline constexpr uint16_t kSlotDeleted = 0x8000;

// Page types (first byte of a page).
inline constexpr uint8_t kPageHeader = 0x00;
inline constexpr uint8_t kPageData = 0x01;
inline constexpr uint8_t kPageTdef = 0x02;
inline constexpr uint8_t kPageIndexNode = 0x03;
inline constexpr uint8_t kPageIndexLeaf = 0x04;
inline constexpr uint8_t kPageUsageMap = 0x05;

}  // namespace jet
