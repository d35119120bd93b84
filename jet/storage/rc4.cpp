#include "jet/storage/rc4.h"

#include <utility>

#include "jet/storage/bytes.h"

namespace jet {

void rc4_apply(std::span<const uint8_t> key, std::span<uint8_t> data, size_t skip) {
  uint8_t s[256];
  for (unsigned i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  unsigned j = 0;
  for (unsigned i = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.size()]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  // Indices kept as plain unsigned numbers masked to a byte, and the swap
  // written out with the two values at hand: the same stream, with less
  // work in the loop every byte of every page goes through.
  unsigned a = 0, b = 0;
  auto next = [&] {
    a = (a + 1) & 0xFF;
    const uint8_t x = s[a];
    b = (b + x) & 0xFF;
    const uint8_t y = s[b];
    s[b] = x;
    s[a] = y;
    return s[(x + y) & 0xFF];
  };
  for (size_t k = 0; k < skip; ++k) next();
  for (uint8_t& byte : data) byte ^= next();
}

void apply_page_key(uint32_t db_key, uint32_t n, std::span<uint8_t> bytes, size_t offset) {
  const uint32_t k = db_key ^ n;
  uint8_t key[4];
  put_u32(key, 0, k);
  rc4_apply(key, bytes, offset);
}

}  // namespace jet
