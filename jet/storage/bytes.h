// Little- and big-endian readers over a span, and the writers that mirror
// them. Every read and every write is bounds-checked: offsets come from the
// file, so a bad one must become an error, never a read or a write past the
// buffer. Callers catch OutOfBounds where they know the context.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "jet/storage/row_pointer.h"

namespace jet {

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

// Thrown by the readers and writers below; the layer that knows the page turns it into a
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
inline int16_t i16(Bytes b, size_t off) {
  return static_cast<int16_t>(u16(b, off));
}
inline int32_t i32(Bytes b, size_t off) {
  return static_cast<int32_t>(u32(b, off));
}
// Eight bytes are read (and written, below) in one move where the machine
// keeps its integers least significant byte first: bitmaps are worked a word
// at a time.
inline uint64_t u64(Bytes b, size_t off) {
  need(b, off, 8);
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, b.data() + off, sizeof v);
  } else {
    for (size_t i = 8; i-- > 0;) v = (v << 8) | b[off + i];
  }
  return v;
}
inline int64_t i64(Bytes b, size_t off) {
  return static_cast<int64_t>(u64(b, off));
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

// Writers: `v` at `off`, in the layout the reader of the same name reads.

inline void put_u8(MutableBytes b, size_t off, uint8_t v) {
  need(b, off, 1);
  b[off] = v;
}
inline void put_u16(MutableBytes b, size_t off, uint16_t v) {
  need(b, off, 2);
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
// The low three bytes of `v`.
inline void put_u24(MutableBytes b, size_t off, uint32_t v) {
  need(b, off, 3);
  for (size_t i = 0; i < 3; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_u32(MutableBytes b, size_t off, uint32_t v) {
  need(b, off, 4);
  for (size_t i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_u64(MutableBytes b, size_t off, uint64_t v) {
  need(b, off, 8);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(b.data() + off, &v, sizeof v);
  } else {
    for (size_t i = 0; i < 8; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
  }
}
// The low three bytes of `v`, most significant first.
inline void put_u24be(MutableBytes b, size_t off, uint32_t v) {
  need(b, off, 3);
  for (size_t i = 0; i < 3; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * (2 - i)));
}
inline void put_u32be(MutableBytes b, size_t off, uint32_t v) {
  need(b, off, 4);
  for (size_t i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}
inline void put_f64(MutableBytes b, size_t off, double d) {
  uint64_t v;
  std::memcpy(&v, &d, sizeof v);
  put_u64(b, off, v);
}
inline void put_bytes(MutableBytes b, size_t off, Bytes from) {
  need(b, off, from.size());
  if (!from.empty()) std::memcpy(b.data() + off, from.data(), from.size());
}

// Appenders: the same layouts added at the end of a growing buffer (rows,
// fields and entries being put together before they go onto a page).
template <class Buffer>
concept ByteBuffer = std::same_as<Buffer, std::string> || std::same_as<Buffer, std::vector<uint8_t>>;

namespace detail {
template <ByteBuffer Buffer>
void append_le(Buffer& out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<typename Buffer::value_type>(v >> (8 * i)));
}
template <ByteBuffer Buffer>
void append_be(Buffer& out, uint64_t v, size_t n) {
  for (size_t i = n; i-- > 0;) out.push_back(static_cast<typename Buffer::value_type>(v >> (8 * i)));
}
}  // namespace detail

template <ByteBuffer Buffer>
void append_u16(Buffer& out, uint16_t v) {
  detail::append_le(out, v, 2);
}
template <ByteBuffer Buffer>
void append_u32(Buffer& out, uint32_t v) {
  detail::append_le(out, v, 4);
}
template <ByteBuffer Buffer>
void append_u64(Buffer& out, uint64_t v) {
  detail::append_le(out, v, 8);
}
// The low three bytes of `v`, most significant first.
template <ByteBuffer Buffer>
void append_u24be(Buffer& out, uint32_t v) {
  detail::append_be(out, v, 3);
}
template <ByteBuffer Buffer>
void append_u32be(Buffer& out, uint32_t v) {
  detail::append_be(out, v, 4);
}
template <ByteBuffer Buffer>
void append_f32(Buffer& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  append_u32(out, v);
}
template <ByteBuffer Buffer>
void append_f64(Buffer& out, double d) {
  uint64_t v;
  std::memcpy(&v, &d, sizeof v);
  append_u64(out, v);
}

// A row pointer (row_pointer.h): row in byte 0, page in bytes 1..3.
inline RowPointer row_pointer(Bytes b, size_t off) {
  uint32_t v = u32(b, off);
  return RowPointer{v >> 8, static_cast<uint8_t>(v & 0xFF)};
}
inline void put_row_pointer(MutableBytes b, size_t off, RowPointer p) {
  put_u32(b, off, (p.page << 8) | p.row);
}

}  // namespace jet
