// Little- and big-endian readers over a span. Every read is bounds-checked:
// offsets come from the file, so a bad one must become an error, never a
// read past the buffer. Callers catch OutOfBounds where they know the context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace jet {

using Bytes = std::span<const uint8_t>;

// Thrown by the readers below; the layer that knows the page turns it into a
// jet::Error naming the file and page.
struct OutOfBounds {
  size_t offset;
  size_t size;
};

inline void need(Bytes b, size_t off, size_t n) {
  if (off > b.size() || n > b.size() - off) throw OutOfBounds{off, n};
}

inline uint8_t u8(Bytes b, size_t off) {
  need(b, off, 1);
  return b[off];
}
inline uint16_t u16(Bytes b, size_t off) {
  need(b, off, 2);
  return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}
inline uint32_t u24(Bytes b, size_t off) {
  need(b, off, 3);
  return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
         (static_cast<uint32_t>(b[off + 2]) << 16);
}
inline uint32_t u32(Bytes b, size_t off) {
  need(b, off, 4);
  return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
         (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}
inline int16_t i16(Bytes b, size_t off) { return static_cast<int16_t>(u16(b, off)); }
inline int32_t i32(Bytes b, size_t off) { return static_cast<int32_t>(u32(b, off)); }
inline int64_t i64(Bytes b, size_t off) {
  need(b, off, 8);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[off + static_cast<size_t>(i)];
  return static_cast<int64_t>(v);
}
inline uint32_t u24be(Bytes b, size_t off) {
  need(b, off, 3);
  return (static_cast<uint32_t>(b[off]) << 16) | (static_cast<uint32_t>(b[off + 1]) << 8) |
         static_cast<uint32_t>(b[off + 2]);
}
inline uint32_t u32be(Bytes b, size_t off) {
  need(b, off, 4);
  return (static_cast<uint32_t>(b[off]) << 24) | (static_cast<uint32_t>(b[off + 1]) << 16) |
         (static_cast<uint32_t>(b[off + 2]) << 8) | static_cast<uint32_t>(b[off + 3]);
}
inline float f32(Bytes b, size_t off) {
  uint32_t v = u32(b, off);
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}
inline double f64(Bytes b, size_t off) {
  uint64_t v = static_cast<uint64_t>(i64(b, off));
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}
inline Bytes sub(Bytes b, size_t off, size_t n) {
  need(b, off, n);
  return b.subspan(off, n);
}

// A row pointer as stored in tdefs, usage maps and long values: row in byte 0,
// page in bytes 1..3.
struct RowPointer {
  uint32_t page = 0;
  uint8_t row = 0;
  bool operator==(const RowPointer&) const = default;
};
inline RowPointer row_pointer(Bytes b, size_t off) {
  uint32_t v = u32(b, off);
  return RowPointer{v >> 8, static_cast<uint8_t>(v & 0xFF)};
}

}  // namespace jet
