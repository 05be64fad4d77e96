#pragma once

// Carrying out a planned removal: a move to the Trash, or a backup of the
// file followed by the atomic write of its new content. Nothing is deleted
// for good: entries go to the Trash and edited files keep their backup.

#include <string>

#include "base/result.h"
#include "removal/guard.h"
#include "removal/plan.h"

namespace velorin {

// Carries out the plan's change. The path-safety checks of the plan's
// removal run again first under `guard`, and an edit is made only while the
// file is still the regular file the plan read, holding the same text: when
// the target changed in between, nothing is written. The error is one
// translated message.
Status<std::string> apply_change(const RemovalGuard& guard, PlannedRemoval planned);

}  // namespace velorin
