#pragma once

// Installing a missing agent tool with its maker's installer script, and
// updating an installed one with the command that fits how it was
// installed. One run at a time, for all tools together: a run holds the
// application state's tool-operation lock from start to end. Afterwards the
// tool is checked again and its new status published; the page gets the
// installer's output line by line ("install-output"), the outcome
// ("install-finished", "update-finished") and the patched Snapshot
// ("scan-finished").

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"
#include "core/app_state.h"
#include "core/shell.h"
#include "records/host.h"
#include "records/replies.h"

namespace velorin {

// How long an installer or an update command may run.
inline constexpr std::chrono::seconds kToolRunTimeout{600};

struct ToolRunOptions {
  std::chrono::milliseconds timeout = kToolRunTimeout;
  // Called after the check when no Snapshot was held to patch (before the
  // first scan), so that the page gets one carrying the new status: the
  // command layer runs a scan. It runs with the tool-operation lock held,
  // which no scan ever takes. Nothing when empty.
  std::function<void()> scan_without_snapshot{};
};

// The folder of the runs' log files: "logs" in the config folder.
std::filesystem::path tool_logs_folder(const AppState& state);

// Installs the host's tool with its maker's installer, streaming the
// installer's output to the page, and always writes a log. A refusal
// (already installed, no /bin/bash, no PATH for the installer) is the
// error; nothing has run then and no event is sent.
Result<ToolResult, std::string> run_tool_install(Shell& shell, AppState& state, Host host,
                                                 const ToolRunOptions& options = {});

// Updates the host's installed tool; a log is written only when the update
// failed. A refusal (not installed, no update command for the install
// method, the command's program not found) is the error.
Result<ToolResult, std::string> run_tool_update(Shell& shell, AppState& state, Host host,
                                                const ToolRunOptions& options = {});

// One "install-output" event; a failed emission is ignored.
void emit_install_output(Shell& shell, Host host, const std::string& line);

}  // namespace velorin
