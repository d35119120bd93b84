#include "jet/query/recordset.h"

#include "jet/database.h"

namespace jet {

struct Recordset::Impl {};

Recordset::~Recordset() = default;

}  // namespace jet
