// Text as stored: Jet 3 single-byte code pages, Jet 4 UCS-2 and its
// "compressed" form. Everything is turned into WTF-8 (UTF-8 that keeps lone
// surrogates), so no stored character is lost.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace jet {

// Windows-1252, the code page of the Jet 3 files we serve. The character of
// a byte: the five bytes the code page leaves undefined stand for the C1
// control of the same number, as Windows reads them.
uint32_t cp1252_char(uint8_t byte);
// The byte of a character, or -1 when the code page has none.
int cp1252_byte(uint32_t cp);

// True when we can decode the given Jet 3 code page.
bool code_page_supported(uint16_t code_page);

// Decodes Jet 3 text. REQUIRES: code_page_supported(code_page).
std::string decode_code_page(std::span<const uint8_t> bytes, uint16_t code_page);

// Decodes Jet 4 text: compressed when it starts with FF FE, UCS-2 LE
// otherwise. An odd trailing byte is dropped (it cannot be a character).
std::string decode_jet4_text(std::span<const uint8_t> bytes);

// Appends one code point (surrogates allowed) as WTF-8.
void append_wtf8(std::string& out, uint32_t cp);

// Converts UCS-2 units to WTF-8, pairing surrogates where they pair.
std::string ucs2_to_wtf8(std::span<const uint16_t> units);

// Decodes one code point from WTF-8 at `pos`, advancing it; invalid bytes
// come back as themselves (Latin-1), so the function always progresses.
uint32_t next_code_point(std::string_view s, size_t& pos);

}  // namespace jet
