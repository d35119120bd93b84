// DELETE [*] FROM source [WHERE condition]: the rows the same FROM and WHERE
// select are deleted one by one through an updatable record set, so the
// statement obeys exactly the selection rules (and parameters) of SELECT.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "jet/query/params.h"

namespace jet {

class Database;

// The SELECT that chooses a DELETE's rows, or nullopt when `sql` is not a
// DELETE statement. Throws InvalidArgument for a DELETE it does not follow.
std::optional<std::string> delete_selection(std::string_view sql);

// Runs a DELETE statement and returns the number of rows it deleted
// (cascaded rows of other tables not counted); rows another program
// deleted after the selection was made are passed over, not counted. Every
// deletion is complete and written through to the operating system when it
// returns; the flush to stable storage follows the database's rule (at most
// once a second; closing the database or Database::flush() flushes the
// rest). A selection that is not over one table, or a system table, is
// refused before anything is deleted.
size_t execute_delete(Database& db, std::string_view sql, const Params& params = {});

}  // namespace jet
