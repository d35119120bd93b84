// Per-version constants of the file format: page size and the offsets of
// every field that moves between Jet 3 (Access 97) and Jet 4 (Access 2000+).
// format.md beside this file lays out each page as a table of these
// offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jet/storage/version.h"

namespace jet {

struct Format {
  Version version;
  uint32_t page_size;

  // Data pages.
  size_t data_free;       // u16 free space
  size_t data_owner;      // u32 owning tdef page
  size_t data_row_count;  // u16 number of slots
  size_t data_row_table;  // first u16 slot entry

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
  size_t idx_prefix;  // u8 (Jet 3) or u16 (Jet 4)
  size_t idx_prefix_size;
  size_t idx_level;
  size_t idx_bitmap;
  size_t idx_entries;

  // Header: size of the masked region starting at 0x18.
  size_t header_mask_len;

  uint32_t data_header_size() const { return static_cast<uint32_t>(data_row_table); }
};

inline constexpr Format kJet3{
    .version = Version::Jet3,
    .page_size = 2048,
    // Data pages.
    .data_free = 0x02,
    .data_owner = 0x04,
    .data_row_count = 0x08,
    .data_row_table = 0x0A,
    // Table definition header.
    .tdef_length = 0x08,
    .tdef_row_count = 0x0C,
    .tdef_autonumber = 0x10,
    .tdef_table_type = 0x14,
    .tdef_max_cols = 0x15,
    .tdef_var_cols = 0x17,
    .tdef_col_count = 0x19,
    .tdef_logidx_count = 0x1B,
    .tdef_realidx_count = 0x1F,
    .tdef_owned_map = 0x23,
    .tdef_free_map = 0x27,
    .tdef_body = 0x2B,
    .realidx_stats_size = 8,
    // Column descriptor.
    .col_size = 18,
    .col_type = 0,
    .col_num = 1,
    .col_var_slot = 3,
    .col_sort_order = 9,
    .col_code_page = 11,
    .col_precision = 11,
    .col_scale = 12,
    .col_flags = 13,
    .col_extra_flags = 0,
    .col_fixed_offset = 14,
    .col_length = 16,
    // Real and logical index descriptors.
    .realidx_size = 39,
    .realidx_cols = 0,
    .realidx_map = 30,
    .realidx_root = 34,
    .realidx_flags = 38,
    .logidx_size = 20,
    .logidx_number = 0,
    .logidx_real = 4,
    .logidx_role = 8,
    .logidx_other = 9,
    .logidx_other_table = 13,
    .logidx_cascade_update = 17,
    .logidx_cascade_delete = 18,
    .logidx_type = 19,
    // Names in tdefs.
    .name_len_size = 1,
    // Index pages.
    .idx_free = 0x02,
    .idx_owner = 0x04,
    .idx_prev = 0x08,
    .idx_next = 0x0C,
    .idx_tail = 0x10,
    .idx_prefix = 0x14,
    .idx_prefix_size = 1,
    .idx_level = 0x15,
    .idx_bitmap = 0x16,
    .idx_entries = 0xF8,
    // Header.
    .header_mask_len = 126,
};

inline constexpr Format kJet4{
    .version = Version::Jet4,
    .page_size = 4096,
    // Data pages.
    .data_free = 0x02,
    .data_owner = 0x04,
    .data_row_count = 0x0C,
    .data_row_table = 0x0E,
    // Table definition header.
    .tdef_length = 0x08,
    .tdef_row_count = 0x10,
    .tdef_autonumber = 0x14,
    .tdef_table_type = 0x28,
    .tdef_max_cols = 0x29,
    .tdef_var_cols = 0x2B,
    .tdef_col_count = 0x2D,
    .tdef_logidx_count = 0x2F,
    .tdef_realidx_count = 0x33,
    .tdef_owned_map = 0x37,
    .tdef_free_map = 0x3B,
    .tdef_body = 0x3F,
    .realidx_stats_size = 12,
    // Column descriptor.
    .col_size = 25,
    .col_type = 0,
    .col_num = 5,
    .col_var_slot = 7,
    .col_sort_order = 11,
    .col_code_page = 0,
    .col_precision = 11,
    .col_scale = 12,
    .col_flags = 15,
    .col_extra_flags = 16,
    .col_fixed_offset = 21,
    .col_length = 23,
    // Real and logical index descriptors.
    .realidx_size = 52,
    .realidx_cols = 4,
    .realidx_map = 34,
    .realidx_root = 38,
    .realidx_flags = 46,
    .logidx_size = 28,
    .logidx_number = 4,
    .logidx_real = 8,
    .logidx_role = 12,
    .logidx_other = 13,
    .logidx_other_table = 17,
    .logidx_cascade_update = 21,
    .logidx_cascade_delete = 22,
    .logidx_type = 23,
    // Names in tdefs.
    .name_len_size = 2,
    // Index pages.
    .idx_free = 0x02,
    .idx_owner = 0x04,
    .idx_prev = 0x0C,
    .idx_next = 0x10,
    .idx_tail = 0x14,
    .idx_prefix = 0x18,
    .idx_prefix_size = 2,
    .idx_level = 0x1A,
    .idx_bitmap = 0x1B,
    .idx_entries = 0x1E0,
    // Header.
    .header_mask_len = 128,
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
