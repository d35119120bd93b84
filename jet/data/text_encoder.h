// Text as the writers store it: the reverse of text_codec. WTF-8 in, Jet 3
// code-page bytes or Jet 4 UCS-2 (compressed when allowed and shorter) out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

// UTF-16 code units of a WTF-8 text (characters above U+FFFF give two).
std::vector<uint16_t> wtf8_to_ucs2(std::string_view wtf8);

// Number of characters (UTF-16 units) Jet counts for a text's length limit.
size_t text_units(std::string_view wtf8);

// Jet 3 text in code page 1252 (or 28591). Throws InvalidArgument naming the
// character when the code page has no byte for it; `what` names the column.
std::string encode_code_page(std::string_view wtf8, uint16_t code_page, std::string_view what);

// Jet 4 text: the compressed form (FF FE + one byte a character) when
// `compress` is set, every character lies in U+0001..U+00FF and the result
// is shorter; plain UCS-2 little-endian otherwise.
std::string encode_jet4_text(std::string_view wtf8, bool compress);

}  // namespace jet
