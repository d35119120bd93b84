#include "jet/storage/header.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "jet/error.h"
#include "jet/storage/bytes.h"
#include "jet/storage/rc4.h"

namespace jet {
namespace {

// The header mask is the RC4 keystream of the fixed key C7 DA 39 6B; it never
// changes, so it is computed once.
std::array<uint8_t, 128> make_mask() {
  static constexpr uint8_t kKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
  std::array<uint8_t, 128> out{};
  rc4_apply(kKey, out);
  return out;
}

const std::array<uint8_t, 128>& mask() {
  static const std::array<uint8_t, 128> m = make_mask();
  return m;
}

}  // namespace

void toggle_header_mask(std::span<uint8_t> page0, Version version) {
  const size_t n = version == Version::Jet3 ? kJet3.header_mask_len : kJet4.header_mask_len;
  for (size_t i = 0; i < n && 0x18 + i < page0.size(); ++i) page0[0x18 + i] ^= mask()[i];
}

Header decode_header(std::span<const uint8_t> page0, const std::string& file) {
  if (page0.size() < kHeaderProbeSize)
    throw Error(ErrorCode::Corrupt, file, "the file is too short to be an Access database");
  static const char kJetName[] = "Standard Jet DB";
  static const char kAceName[] = "Standard ACE DB";
  static const char kMsisamName[] = "MSISAM Database";
  const char* name = reinterpret_cast<const char*>(page0.data() + 4);
  if (std::memcmp(name, kAceName, sizeof kAceName) == 0)
    throw Error(ErrorCode::NotSupported, file,
                "this is an Access 2007 or later database (.accdb format), not a Jet 3/Jet 4 .mdb");
  if (std::memcmp(name, kMsisamName, sizeof kMsisamName) == 0)
    throw Error(ErrorCode::NotSupported, file, "this is an MSISAM database, not an Access .mdb");
  if (page0[0] != 0 || std::memcmp(name, kJetName, sizeof kJetName) != 0)
    throw Error(ErrorCode::Corrupt, file, "not an Access database (no Jet signature)");

  Header h;
  const uint32_t version = u32(page0, 0x14);
  if (version == 0) {
    h.version = Version::Jet3;
  } else if (version == 1) {
    h.version = Version::Jet4;
  } else {
    throw Error(ErrorCode::NotSupported, file,
                "database format version " + std::to_string(version) +
                    " is newer than Access 2003 (.accdb); only Access 97 and 2000/2003 files are supported");
  }
  const Format& f = h.format();

  std::vector<uint8_t> plain(page0.begin(), page0.begin() + static_cast<ptrdiff_t>(0x18 + f.header_mask_len));
  toggle_header_mask(plain, h.version);
  Bytes p(plain);

  h.code_page = u16(p, 0x3C);
  h.db_key = u32(p, 0x3E);
  if (h.version == Version::Jet3) {
    h.sort_order = u16(p, 0x3A);
    for (size_t i = 0; i < 20; ++i)
      if (p[0x42 + i] != 0) h.has_password = true;
  } else {
    h.sort_order = u16(p, 0x6E);
    h.sort_version = u8(p, 0x71);
    h.creation_date = f64(p, 0x72);
    // The Jet 4 password is additionally masked with the integer part of the
    // creation date; what remains after removing it is the password.
    uint8_t pattern[4] = {0, 0, 0, 0};
    double d = h.creation_date;
    if (std::isfinite(d) && d > -2147483648.0 && d < 4294967296.0) {
      uint32_t v = d < 0 ? static_cast<uint32_t>(static_cast<int32_t>(d)) : static_cast<uint32_t>(d);
      put_u32(pattern, 0, v);
    }
    for (size_t i = 0; i < 40; ++i)
      if ((p[0x42 + i] ^ pattern[i % 4]) != 0) h.has_password = true;
  }
  if (h.has_password)
    throw Error(ErrorCode::NotSupported, file,
                "the database is protected by a password; remove the password in Access first");
  return h;
}

}  // namespace jet
