// Text index keys under the General sort order: "General 97" for Jet 3 and
// "General (legacy)" for Jet 4, for the characters of Windows-1252.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "jet/schema/table_def.h"
#include "jet/storage/header.h"

namespace jet {

// Appends the value part of a text key (after the flag byte) for `text`
// (WTF-8) in column `col`. Throws NotSupported when the column's sort order
// is not General or a character has no known code.
void append_text_key(std::vector<uint8_t>& out, const Header& header, const Column& col,
                     std::string_view text, bool ascending);

// Appends the bytes that begin the key of every text starting with `start`
// (after the flag byte): the main-part codes of its characters, which come
// first in a key in the order of the characters, whatever follows them.
// `start` holds only ASCII letters, digits and blanks (InvalidArgument
// otherwise); a key compared with it must be cut at the same length. Same
// sort-order errors as append_text_key.
void append_text_key_start(std::vector<uint8_t>& out, const Header& header, const Column& col,
                           std::string_view start, bool ascending);

}  // namespace jet
