#pragma once

// The checks of the agents' tools for newer versions as the program runs
// them: the background thread "velorin-updates" (a pass at once, then one
// every six hours) and the pass the check_updates command asks for.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/app_state.h"
#include "core/shell.h"
#include "records/snapshot.h"

namespace velorin {

inline constexpr std::chrono::seconds kToolUpdatesPause{21'600};

// Checks every tool, records the newly found versions in
// update-notices.json (posting their notices only when `notify` is true)
// and publishes the results. Returns the held Snapshot patched with them,
// or none before the first scan.
std::optional<Snapshot> check_tool_updates(Shell& shell, AppState& state, bool notify);

// The pause between two passes; false ends the loop (the program's own
// pause never does).
using UpdatesPause = std::function<bool(std::chrono::seconds)>;

// The body of "velorin-updates": a pass with notices (the patched Snapshot
// emitted as "scan-finished"), then the pause, again and again.
void tool_updates_thread(Shell& shell, AppState& state, const UpdatesPause& pause);

// Starts "velorin-updates" without waiting for it; the system's error when
// the thread cannot be started. The thread keeps the state alive and is
// never joined.
Status<std::string> spawn_tool_updates_thread(Shell& shell, std::shared_ptr<AppState> state);

}  // namespace velorin
