#pragma once

// What every command body reaches through the application: the desktop
// shell, the application state, the runtime its tasks run on and the build's
// identity. One context lives as long as the application and is shared by
// every request.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json/json.h"
#include "base/result.h"
#include "commands/runtime.h"
#include "core/shell.h"
#include "records/settings.h"
#include "records/snapshot.h"
#include "scan/scan.h"
#include "self_update/app_update.h"

namespace velorin {

class AppState;
struct QuotaApp;
struct SessionsState;

// The steps of a scan that other subsystems provide. Tests replace them to
// hold a scan at a known point or to make it crash.
struct ScanSteps {
  // Keeps the harness wiring current; called with the scan lock held.
  // Returns whether anything changed, or the error text.
  std::function<Result<bool, std::string>(AppState&)> keep_wiring;
  // Builds a new Snapshot from the home folder, a copy of the Settings and
  // the settings file's problem. A crash surfaces as an exception.
  std::function<Snapshot(const ScanInput& input)> build_snapshot;
};

// The steps the program uses when nothing replaces them.
ScanSteps default_scan_steps();

struct CommandContext {
  Shell& shell;
  AppState& state;
  Runtime& runtime;
  // The build's identifier and version (VELORIN_BUILD_IDENTIFIER and
  // VELORIN_BUILD_VERSION of build_config.h, or a test's own).
  std::string identifier;
  std::string version;
  ScanSteps scan_steps = default_scan_steps();
  // One quota refresh without notifications, run when the hidden providers
  // change; the error text on failure. Empty until the quota subsystem
  // provides it.
  std::function<std::optional<std::string>()> refresh_quotas;
  // The quota state and what a refresh reaches; null until the quota
  // history is loaded (the quota commands then answer that they are not
  // built). Set once, before the first command arrives.
  std::shared_ptr<QuotaApp> quotas = nullptr;
  // The spaces, sessions and terminals; null until the sessions state is
  // loaded (their commands then answer that the feature is unavailable).
  std::shared_ptr<SessionsState> sessions = nullptr;
  // The program's own update: its state, and where updates come from and
  // go. No update is held without a state.
  std::shared_ptr<AppUpdates> app_updates = std::make_shared<AppUpdates>();
  UpdaterSettings updater{};
};

}  // namespace velorin
