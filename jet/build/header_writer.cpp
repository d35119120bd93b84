#include "jet/build/header_writer.h"

#include <cmath>

#include "jet/storage/bytes.h"
#include "jet/storage/header.h"

namespace jet {

std::vector<uint8_t> make_header_page(const Format& f, double creation_date, uint32_t db_key,
                                      uint16_t sort_order) {
  const bool jet3 = f.version == Version::Jet3;
  std::vector<uint8_t> p(f.page_size, 0);
  p[1] = 0x01;
  static const uint8_t kName[] = "Standard Jet DB";
  put_bytes(p, 4, kName);
  put_u32(p, 0x14, jet3 ? 0 : 1);
  // Fields Jet writes the same way into every database it creates.
  put_u32(p, 0x18, 0x00000100);
  put_u32(p, 0x1C, 0x00000101);
  for (uint32_t i = 0; i < 4; ++i) put_u32(p, 0x20 + 4 * i, 2 + i);
  put_u16(p, 0x3C, 1252);  // code page
  put_u32(p, 0x3E, db_key);
  if (jet3) {
    p[0x38] = 0x01;
    put_u16(p, 0x3A, sort_order);
    put_u16(p, 0x56, 0x251E);
  } else {
    // No password: the password field holds only its mask, the integer part
    // of the creation date repeated.
    const uint32_t pattern = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(creation_date)));
    for (size_t i = 0; i < 40; i += 4) put_u32(p, 0x42 + i, pattern);
    put_u16(p, 0x6A, 0x21AA);
    put_u16(p, 0x6E, sort_order);  // sort version 0 ("legacy" orders)
    put_f64(p, 0x72, creation_date);
    put_u32(p, 0x98, 0x0654);
    static const uint8_t kVersion[] = "4.0";
    put_bytes(p, 0x9C, kVersion);
  }
  // Per-user state: a first pair 01 01, then 00 01 pairs, as a database
  // looks when nobody has it open.
  const size_t state = jet3 ? 0x600 : 0xE00;
  for (size_t i = state; i + 1 < f.page_size; i += 2) p[i + 1] = 0x01;
  p[state] = 0x01;
  toggle_header_mask(p, f.version);
  return p;
}

}  // namespace jet
