// jetcheck --repair's logic: puts right exactly the states that a deletion
// cut off by a crash or a power cut can leave (a row count, an index that
// no longer lists exactly the live rows or whose pages do not decode, long
// values no live row points at), and refuses anything else with the file
// unchanged. Rows, page 0 and the file's format are never touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jet/storage/file.h"

namespace jetcheck {

enum class RepairStatus {
  Clean,     // nothing to put right; nothing written
  Repaired,  // put right; jetcheck finds nothing now
  Refused,   // damage a crash cannot leave, or a repair that would not hold; nothing written
};

struct RepairResult {
  RepairStatus status = RepairStatus::Clean;
  std::string message;            // why it was refused
  std::vector<std::string> done;  // one line per thing put right
};

// Repairs the database in `file` (write access is taken while writing).
RepairResult repair(std::unique_ptr<jet::File> file);
// The same for a database file on disk.
RepairResult repair_file(const std::filesystem::path& path);
// The same for a database held in memory (tests).
RepairResult repair_bytes(std::vector<uint8_t>& bytes);

}  // namespace jetcheck
