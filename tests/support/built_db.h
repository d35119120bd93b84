// Small databases the builder makes for a test, the same bytes on every
// run: the creation date (which the header and the catalog keep) is fixed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "jet/builder/builder.h"
#include "tests/support/fixtures.h"

namespace testsupport {

// Builds the file `path` in `version`; `fill` adds its tables and rows.
inline void build_file(const std::filesystem::path& path, jet::Version version,
                       const std::function<void(jet::Builder&)>& fill) {
  jet::BuildOptions options;
  options.version = version;
  options.creation_date = 45000;
  jet::Builder b(path, options);
  fill(b);
  b.finish();
}

// The same database as bytes, built in a folder of its own that goes again.
inline std::vector<uint8_t> built_bytes(jet::Version version,
                                        const std::function<void(jet::Builder&)>& fill) {
  TempDir tmp;
  const auto path = tmp.path() / "db.mdb";
  build_file(path, version, fill);
  return read_file(path);
}

}  // namespace testsupport
