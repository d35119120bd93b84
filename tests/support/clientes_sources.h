// The client databases the failure tests run on: mkclientes' files in both
// versions, plain and encoded, as a parameter of a test; and how sparsely a
// test that runs one check per crash image samples them under the
// sanitizers, where each costs many times as much.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "jet/storage/format.h"

namespace testsupport {

struct ClientesSource {
  const char* name;
  jet::Version version;
  bool encoded;
};

inline auto all_clientes_sources() {
  return ::testing::Values(ClientesSource{"Jet3", jet::Version::Jet3, false},
                           ClientesSource{"Jet4", jet::Version::Jet4, false},
                           ClientesSource{"Jet3Encoded", jet::Version::Jet3, true},
                           ClientesSource{"Jet4Encoded", jet::Version::Jet4, true});
}

inline std::string clientes_source_name(const ::testing::TestParamInfo<ClientesSource>& p) {
  return p.param.name;
}

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// 1 in a plain build, `sanitized` under the sanitizers.
constexpr size_t sample_stride(size_t sanitized) {
  return kSanitized ? sanitized : 1;
}

}  // namespace testsupport
