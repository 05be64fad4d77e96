#pragma once

// The one routine that turns a scan into the program's current state: the
// wiring kept current, a new Snapshot built, the user's approvals and the
// stored tool checks merged in, the Snapshot stored, the tray refreshed, the
// page told through "scan-started" and "scan-finished" or "scan-failed".

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/context.h"
#include "commands/findings_notice.h"
#include "records/snapshot.h"

namespace velorin {

// Runs one scan under the scan lock and returns the new Snapshot or the
// translated error. Blocks for the whole scan: call it only where blocking
// is allowed. `with_notification` is true only for background scans that
// follow an earlier Snapshot.
Result<Snapshot, std::string> run_scan(CommandContext& ctx, bool with_notification);

}  // namespace velorin
