// DELETE [*] FROM source [WHERE condition]: the rows the same FROM and WHERE
// select are deleted one by one through an updatable record set, so the
// statement obeys exactly the selection rules (and parameters) of SELECT
// (execute_delete, beside the facade in jet/database.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace jet {

// The SELECT that chooses a DELETE's rows, or nullopt when `sql` is not a
// DELETE statement. Throws InvalidArgument for a DELETE it does not follow.
std::optional<std::string> delete_selection(std::string_view sql);

}  // namespace jet
