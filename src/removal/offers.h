#pragma once

// Whether a Snapshot still offers a removal: the program carries out only
// removals that its own last scan offers, compared field by field, byte for
// byte.

#include "records/removal.h"
#include "records/snapshot.h"

namespace velorin {

// True when an item of the Snapshot carries exactly this removal: the items
// of every host, hosts in order, then those of every project.
bool removal_offered_by_items(const Snapshot& snapshot, const Removal& removal);

}  // namespace velorin
