#pragma once

// The user's review of findings: a validated finding is not flagged again
// until its content (its fingerprint) changes. Both commands edit
// validations.json, re-apply every approval to the last Snapshot, refresh the
// tray's count and answer with a copy of the updated Snapshot.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/context.h"
#include "records/snapshot.h"

namespace velorin {

// Records an approval of each finding (its current fingerprint, the time and
// the trimmed note). One unknown id or one finding that cannot be validated
// fails the whole call and writes nothing.
Result<Snapshot, std::string> validate_findings(CommandContext& ctx,
                                                const std::vector<std::string>& ids,
                                                const std::optional<std::string>& note);

// Withdraws the approvals of the ids; ids without one are skipped.
Result<Snapshot, std::string> unvalidate_findings(CommandContext& ctx,
                                                  const std::vector<std::string>& ids);

}  // namespace velorin
