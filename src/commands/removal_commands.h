#pragma once

// The bodies of the commands plan_removal and remove. Both accept only a
// removal that the last Snapshot still offers, word for word, and plan it
// afresh under the path-safety rules; remove then carries the plan out and
// scans again. Both block: run them on a blocking worker.

#include <string>

#include "base/result.h"
#include "commands/context.h"
#include "records/removal.h"
#include "records/snapshot.h"
#include "removal/guard.h"
#include "removal/plan.h"

namespace velorin {

// A removal accepted by the check, with the guard it was planned under.
struct CheckedRemoval {
  RemovalGuard guard;
  PlannedRemoval planned;
};

// The shared check: a Snapshot exists, a finding (searched first) or an item
// of it offers this removal, and the plan can be made under a guard built
// from the current Settings and the Snapshot's agent homes.
Result<CheckedRemoval, std::string> removal_check(const AppState& state, const Removal& removal);

// plan_removal: the plan as shown; nothing on disk changes. The reply is
// `serialize_removal_plan` of it.
Result<RemovalPlan, std::string> plan_removal_for_command(CommandContext& ctx,
                                                          const Removal& removal);

// remove: checks and plans afresh, carries the change out, then scans
// without a findings notification and returns the new Snapshot (or the
// scan's error, the removal being done). When the change fails no scan runs.
Result<Snapshot, std::string> apply_removal(CommandContext& ctx, const Removal& removal);

}  // namespace velorin
