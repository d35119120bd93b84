// Reads the catalog (MSysObjects) from its rows.
#pragma once

#include "jet/schema/catalog.h"
#include "jet/storage/pager.h"

namespace jet {

// Every object of the catalog; Corrupt when MSysObjects lacks one of the
// columns read, has no "Tables" container, or lists two tables on the same
// definition page.
Catalog read_catalog(const Pager& pager);

}  // namespace jet
