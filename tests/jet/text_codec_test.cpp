#include "jet/data/text_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::string jet4(std::vector<uint8_t> b) {
  return jet::decode_jet4_text(b);
}

TEST(TextCodec, Jet4CompressedAndPlain) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      {{'a', 0, 'b', 0}, "ab"},                    // plain UCS-2
      {{0xFF, 0xFE, 'h', 'o', 'l', 'a'}, "hola"},  // compressed
      {{0xFF, 0xFE, 'a', 0, 0x3A, 0x04, 0, 'b'},
       "a\xD0\xBA"
       "b"},  // toggles to UCS-2 and back
      {{0xFF, 0xFE}, ""},
      {{0x00, 0xD8}, "\xED\xA0\x80"},                  // a lone surrogate survives as WTF-8
      {{'a', 0, 'b'}, "a"},                            // odd trailing byte dropped
      {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},  // a surrogate pair is one code point
      {{0x3D, 0xD8, 'x', 0},
       "\xED\xA0\xBD"
       "x"},                                                   // high surrogate not followed by a low one
      {{0x00, 0xDE, 0x3D, 0xD8}, "\xED\xB8\x80\xED\xA0\xBD"},  // low before high: two lone surrogates
      {{0xFF, 0xFE, 'S', 0xF3, 'l', 'o'}, "S\xC3\xB3lo"},      // compressed byte above 0x7F
      {{0xFF, 0xFE, 0, 0x3D, 0xD8, 0x01, 0xDE}, "\xF0\x9F\x98\x81"},  // pair after the switch to UCS-2
      {{0xFF, 0xFE, 0, 0x3A}, ""},                                    // UCS-2 part cut short
  };
  for (const auto& c : cases) EXPECT_EQ(jet4(c.bytes), c.text);
}

TEST(TextCodec, Cp1252UndefinedBytesReadAsC1Controls) {
  std::vector<uint8_t> b = {0x80, 0x81, 0xF1, 0x9D};
  EXPECT_EQ(jet::decode_code_page(b, 1252), "\xE2\x82\xAC\xC2\x81\xC3\xB1\xC2\x9D");
}

// Texts longer than the decoder's stack buffer take another path; both must agree.
TEST(TextCodec, LongTextsDecodeLikeShortOnes) {
  for (size_t n : {10u, 340u, 341u, 1000u, 70000u}) {
    std::vector<uint8_t> compressed = {0xFF, 0xFE}, plain, cp1252;
    std::string expected;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = i % 7 == 3 ? 0xF1 : static_cast<uint8_t>('a' + i % 26);  // some n-tildes
      compressed.push_back(c);
      plain.insert(plain.end(), {c, 0});
      cp1252.push_back(c);
      expected += c == 0xF1 ? "\xC3\xB1" : std::string(1, static_cast<char>(c));
    }
    EXPECT_EQ(jet4(compressed), expected) << n;
    EXPECT_EQ(jet4(plain), expected) << n;
    EXPECT_EQ(jet::decode_code_page(cp1252, 1252), expected) << n;
    const std::vector<uint8_t> ascii(n, 'z');
    EXPECT_EQ(jet::decode_code_page(ascii, 1252), std::string(n, 'z')) << n;
  }
}

}  // namespace
