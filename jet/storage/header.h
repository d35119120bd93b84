// The database header (page 0): version, code page, sort order, the key of
// an encoded database, and the checks that keep us away from files we must
// not touch (ACE, MSISAM, password-protected).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "jet/storage/format.h"

namespace jet {

struct Header {
  Version version = Version::Jet4;
  uint16_t code_page = 1252;
  uint16_t sort_order = 1033;  // LCID of the database sort order
  uint8_t sort_version = 0;    // Jet 4 only
  uint32_t db_key = 0;         // non-zero: every page after page 0 is encoded (rc4.h)
  bool has_password = false;
  double creation_date = 0;  // Jet 4 only

  const Format& format() const { return version == Version::Jet3 ? kJet3 : kJet4; }
};

// Smallest prefix of a file that decode_header needs.
inline constexpr size_t kHeaderProbeSize = 0x18 + 128;

// Applies (or removes: XOR is its own inverse) the fixed mask of the header
// region starting at 0x18. `page0` is the whole first page or at least its
// first 0x18 + mask length bytes.
void toggle_header_mask(std::span<uint8_t> page0, Version version);

// Decodes and validates page 0. Throws jet::Error naming `file` when it is not
// a Jet 3 / Jet 4 database, or is one we refuse (ACE, MSISAM, password).
Header decode_header(std::span<const uint8_t> page0, const std::string& file);

}  // namespace jet
