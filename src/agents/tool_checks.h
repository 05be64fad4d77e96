#pragma once

// Checking the agents' tools for newer versions: one check per tool
// (detection, latest version, finished status), the three run at once, and
// the results kept in the application state and patched into the held
// Snapshot so the page sees them.

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "agents/tools.h"
#include "core/app_state.h"
#include "core/shell.h"
#include "records/host.h"
#include "records/host_record.h"
#include "records/snapshot.h"

namespace velorin {

// The result of checking one tool.
struct ToolCheck {
  Host host = Host::Claude;
  ToolStatus status;
  LatestCheck latest;
};

// Detects the host's tool, looks up its latest version and finishes its
// status with both.
ToolCheck check_tool(Host host, const std::filesystem::path& home);

// The body of one worker of `check_tools_in_parallel`.
ToolCheck check_tool_thread(Host host, const std::filesystem::path& home);

// Checks claude, codex and omp at once, one unnamed thread each, and
// returns their results in that order once all three have ended. A worker
// that fails abnormally is reported as "update check panicked" on standard
// error and its host is left out.
std::vector<ToolCheck> check_tools_in_parallel(const std::filesystem::path& home);

// The stored form of a check in the application state's slots, and back.
StoredToolCheck stored_check(const LatestCheck& check);
LatestCheck latest_check(const StoredToolCheck& stored);

// Keeps each check in its host's slot, then patches the held Snapshot's
// host records with the checks' statuses. Never holds the tool-status lock
// and the snapshot lock at once. Returns a copy of the patched Snapshot, or
// none before the first scan.
std::optional<Snapshot> store_tool_statuses(AppState& state, std::span<const ToolCheck> checks);

// `store_tool_statuses`, then "scan-finished" with the patched Snapshot,
// unless a newer Snapshot replaced it in the meantime (the page must never
// go back to an older one). A failed emission is ignored.
std::optional<Snapshot> publish_tool_statuses(Shell& shell, AppState& state,
                                              std::span<const ToolCheck> checks);

// Emits "scan-finished" with `snapshot` only while it is still the held
// Snapshot, under the snapshot lock so that no newer one is stored in
// between. Returns whether it was emitted.
bool emit_if_current(Shell& shell, AppState& state, const Snapshot& snapshot);

}  // namespace velorin
