// The RC4 stream that Jet uses twice: with a fixed key to mask part of the
// header page, and, in an encoded database, with a key of each page's own to
// encode every page after page 0. XOR with the stream is its own inverse, so
// one call both encodes and decodes.
#pragma once

#include <cstdint>
#include <span>

namespace jet {

// XORs `data` with the RC4 keystream of `key`, from the stream's byte
// `skip` on (the bytes before it are generated and dropped).
void rc4_apply(std::span<const uint8_t> key, std::span<uint8_t> data, size_t skip = 0);

// Encodes or decodes page `n` of an encoded database in place: RC4 over the
// whole page, keyed with the database key's four bytes XOR the page number
// (both little-endian). `bytes` may also be part of the page, the part that
// starts at `offset`. Page 0 is never encoded; `n` is not 0.
void apply_page_key(uint32_t db_key, uint32_t n, std::span<uint8_t> bytes, size_t offset = 0);

}  // namespace jet
