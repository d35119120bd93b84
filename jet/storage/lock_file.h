// The lock file Access keeps beside a database it has open ("NAME.ldb"):
// who has the file open. Only read, to say who holds a file we cannot take.
#pragma once

#include <string>
#include <vector>

#include "jet/error.h"

namespace jet {

// The computers and users the lock file beside `db_file` lists (64-byte
// entries: computer name, then user name, each up to 32 bytes, NUL or blank
// padded), without empty entries; none when there is no lock file or it
// cannot be read. A FIFO or a device of that name is refused, not waited on.
std::vector<LockHolder> lock_file_holders(const std::string& db_file);

}  // namespace jet
