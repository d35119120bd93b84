// The byte writers of storage/bytes.h: each lays a value out as its reader
// reads it, and a write that would pass the buffer's end is refused with the
// buffer untouched, as a read there is.
#include "jet/storage/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using jet::Bytes;
using jet::MutableBytes;
using jet::OutOfBounds;

// Both ByteWriters tests walk a table of these, so a new writer is covered by adding one entry.
// `width` must equal `expected.size()`: the buffers are sized from `width`, and the first test
// compares everything from the write offset to the end.
struct WriterCase {
  const char* name;
  size_t width;
  std::function<void(MutableBytes, size_t)> write;  // writes the case's value
  std::vector<uint8_t> expected;                    // its bytes, first to last
  std::function<bool(Bytes, size_t)> reads_back;    // the matching reader sees the value
};

// Multi-byte integers use a different value in each byte, so a swapped order shows. The two 24-bit
// writers get 0xFF in the top byte, which must be dropped: 0xFF123456 is stored as 56 34 12, or 12
// 34 56 big-endian, and reads back as 0x123456.
std::vector<WriterCase> writer_cases() {
  return {
      {"u8",
       1,
       [](MutableBytes b, size_t at) { jet::put_u8(b, at, 0xA5); },
       {0xA5},
       [](Bytes b, size_t at) { return jet::u8(b, at) == 0xA5; }},
      {"u16",
       2,
       [](MutableBytes b, size_t at) { jet::put_u16(b, at, 0x1234); },
       {0x34, 0x12},
       [](Bytes b, size_t at) { return jet::u16(b, at) == 0x1234; }},
      {"u24",
       3,
       [](MutableBytes b, size_t at) { jet::put_u24(b, at, 0xFF123456); },
       {0x56, 0x34, 0x12},
       [](Bytes b, size_t at) { return jet::u24(b, at) == 0x123456; }},
      {"u32",
       4,
       [](MutableBytes b, size_t at) { jet::put_u32(b, at, 0x89ABCDEF); },
       {0xEF, 0xCD, 0xAB, 0x89},
       [](Bytes b, size_t at) { return jet::u32(b, at) == 0x89ABCDEF; }},
      {"u64",
       8,
       [](MutableBytes b, size_t at) { jet::put_u64(b, at, 0x0102030405060708ull); },
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
       [](Bytes b, size_t at) { return jet::u64(b, at) == 0x0102030405060708ull; }},
      {"u24be",
       3,
       [](MutableBytes b, size_t at) { jet::put_u24be(b, at, 0xFF123456); },
       {0x12, 0x34, 0x56},
       [](Bytes b, size_t at) { return jet::u24be(b, at) == 0x123456; }},
      {"u32be",
       4,
       [](MutableBytes b, size_t at) { jet::put_u32be(b, at, 0x89ABCDEF); },
       {0x89, 0xAB, 0xCD, 0xEF},
       [](Bytes b, size_t at) { return jet::u32be(b, at) == 0x89ABCDEF; }},
      {"f64",
       8,
       [](MutableBytes b, size_t at) { jet::put_f64(b, at, 1.5); },
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F},
       [](Bytes b, size_t at) { return jet::f64(b, at) == 1.5; }},
      {"row pointer",
       4,
       [](MutableBytes b, size_t at) {
         // The second member takes the first byte and the first member the next three, low byte
         // first: 07 01 02 03, the same as a little-endian 0x03020107.
         jet::put_row_pointer(b, at, {0x030201, 7});
       },
       {0x07, 0x01, 0x02, 0x03},
       [](Bytes b, size_t at) {
         return jet::row_pointer(b, at) == jet::RowPointer{0x030201, 7};
       }},
      {"bytes",
       3,
       [](MutableBytes b, size_t at) {
         static const uint8_t from[] = {1, 2, 3};
         // The length comes from the array. u24 serves as the reader here, seeing 01 02 03 as
         // 0x030201.
         jet::put_bytes(b, at, from);
       },
       {1, 2, 3},
       [](Bytes b, size_t at) { return jet::u24(b, at) == 0x030201; }},
  };
}

TEST(ByteWriters, LayOutTheValueAsItsReaderReadsIt) {
  for (const WriterCase& c : writer_cases()) {
    SCOPED_TRACE(c.name);
    // At the very end of the buffer, and nothing around it touched.
    std::vector<uint8_t> buf(c.width + 3, 0xEE);
    c.write(buf, 3);
    // Checked apart from the read-back below, because a writer and reader sharing the same wrong
    // byte order would still agree with each other.
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 3, buf.end()), c.expected);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 3), std::vector<uint8_t>(3, 0xEE));
    EXPECT_TRUE(c.reads_back(buf, 3));
  }
}

TEST(ByteWriters, RefuseAWritePastTheEndAndLeaveTheBufferAlone) {
  for (const WriterCase& c : writer_cases()) {
    SCOPED_TRACE(c.name);
    // With u32 the buffer has 7 bytes: offset 4 leaves room for only three, and 9 starts beyond
    // the end. At max - 1, adding the width 4 wraps round to 2, so a check written as `at + width
    // <= size` would let it through.
    for (size_t at : {size_t{4}, size_t{9}, std::numeric_limits<size_t>::max() - 1}) {
      std::vector<uint8_t> buf(c.width + 3, 0xEE);
      EXPECT_THROW(c.write(buf, at), OutOfBounds) << "at " << at;
      // Comparing the whole buffer catches a writer that stores the bytes that fit before it
      // throws.
      EXPECT_EQ(buf, std::vector<uint8_t>(c.width + 3, 0xEE));
    }
    std::vector<uint8_t> none;
    EXPECT_THROW(c.write(none, 0), OutOfBounds);
  }
}

TEST(ByteAppenders, AddTheSameLayoutsToStringsAndByteVectors) {
  std::string s;
  std::vector<uint8_t> v;
  // Runs one appender on both containers, so `s` and `v` grow in step and must end with equal
  // bytes.
  auto both = [&](auto append) {
    append(s);
    append(v);
  };
  both([](auto& out) { jet::append_u16(out, 0x1234); });
  both([](auto& out) { jet::append_u32(out, 0x89ABCDEF); });
  both([](auto& out) { jet::append_u64(out, 0x0102030405060708ull); });
  both([](auto& out) { jet::append_u24be(out, 0xFF123456); });
  both([](auto& out) { jet::append_u32be(out, 0x89ABCDEF); });
  both([](auto& out) { jet::append_f32(out, 1.5f); });
  both([](auto& out) { jet::append_f64(out, -2.0); });
  const std::vector<uint8_t> expected = {0x34, 0x12,                                       // u16
                                         0xEF, 0xCD, 0xAB, 0x89,                           // u32
                                         0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,   // u64
                                         0x12, 0x34, 0x56,                                 // u24be
                                         0x89, 0xAB, 0xCD, 0xEF,                           // u32be
                                         0x00, 0x00, 0xC0, 0x3F,                           // f32 1.5
                                         0,    0,    0,    0,    0,    0,    0x00, 0xC0};  // f64 -2
  EXPECT_EQ(v, expected);
  // Plain char may be signed; converting to uint8_t makes bytes such as 0xEF comparable.
  EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.end()), expected);
  const Bytes b(v);
  // Offsets are the sums of the widths appended before: 2 + 4 + 8 + 3 + 4 = 21, then 4 more for
  // the f64 at 25. Adding or reordering an append above shifts them.
  EXPECT_EQ(jet::f32(b, 21), 1.5f);
  EXPECT_EQ(jet::f64(b, 25), -2.0);
}

}  // namespace
