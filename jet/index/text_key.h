// Text index keys under the General sort order: "General 97" for Jet 3 and
// "General (legacy)" for Jet 4, for the characters of Windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/schema/table_def.h"
#include "jet/storage/header.h"

namespace jet {

// Whether a key's bytes are the ones Access writes for sure: every code and
// rule the key rests on was seen in keys Access wrote. A key that is not
// sure is our best reading of the code tables; it may differ from Access's
// (text_key.cpp lists what is confirmed).
struct KeyCertainty {
  bool sure = true;
  std::string reason;  // when not sure: the first thing not confirmed

  // Marks the key not sure, for `what` (the first reason is kept).
  void doubt(std::string what);
  // Throws NotSupported, naming `col` and the reason, when not sure.
  void require(const Column& col) const;
};

// Whether text keys can be built at all for column `col`: its sort order
// (and in Jet 3 its code page) is one whose keys are known. When not,
// append_text_key throws NotSupported for every text: callers that meet
// many texts of the column ask this first rather than catch each of them.
bool text_keys_known(const Header& header, const Column& col);

// Appends the value part of a text key (after the flag byte) for `text`
// (WTF-8) in column `col`, and clears certainty.sure when the key rests on a
// code or rule Access's keys did not confirm. Throws NotSupported when the
// column's sort order is not General or a character has no code at all.
void append_text_key(std::vector<uint8_t>& out, const Header& header, const Column& col,
                     std::string_view text, bool ascending, KeyCertainty& certainty);
// The same for a key that must be Access's: NotSupported when it is not sure.
void append_text_key(std::vector<uint8_t>& out, const Header& header, const Column& col,
                     std::string_view text, bool ascending);

// Whether the text keys of sort order `lcid` (sort version 0, code page
// 1252) are known in files of `version`: keys in it can be made, some of
// them perhaps not sure. False for an order whose keys only Access knows.
bool text_keys_known(Version version, uint16_t lcid);

// Appends the bytes that begin the key of every text starting with `start`
// (after the flag byte): the main-part codes of its characters, which come
// first in a key in the order of the characters, whatever follows them.
// `start` holds only ASCII letters, digits and blanks (InvalidArgument
// otherwise); a key compared with it must be cut at the same length. Same
// sort-order errors and certainty as append_text_key.
void append_text_key_start(std::vector<uint8_t>& out, const Header& header, const Column& col,
                           std::string_view start, bool ascending, KeyCertainty& certainty);
void append_text_key_start(std::vector<uint8_t>& out, const Header& header, const Column& col,
                           std::string_view start, bool ascending);

}  // namespace jet
