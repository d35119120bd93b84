#include "jet/data/text_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::string jet4(std::vector<uint8_t> b) { return jet::decode_jet4_text(b); }

TEST(TextCodec, Jet4CompressedAndPlain) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      {{'a', 0, 'b', 0}, "ab"},                              // plain UCS-2
      {{0xFF, 0xFE, 'h', 'o', 'l', 'a'}, "hola"},            // compressed
      {{0xFF, 0xFE, 'a', 0, 0x3A, 0x04, 0, 'b'}, "a\xD0\xBA" "b"},  // toggles to UCS-2 and back
      {{0xFF, 0xFE}, ""},
      {{0x00, 0xD8}, "\xED\xA0\x80"},                        // a lone surrogate survives as WTF-8
      {{'a', 0, 'b'}, "a"},                                  // odd trailing byte dropped
  };
  for (const auto& c : cases) EXPECT_EQ(jet4(c.bytes), c.text);
}

TEST(TextCodec, Cp1252UndefinedBytesReadAsC1Controls) {
  std::vector<uint8_t> b = {0x80, 0x81, 0xF1, 0x9D};
  EXPECT_EQ(jet::decode_code_page(b, 1252), "\xE2\x82\xAC\xC2\x81\xC3\xB1\xC2\x9D");
}

}  // namespace
