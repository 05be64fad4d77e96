#pragma once

// The program's own update: the check against the release manifest, the
// update it finds held in `AppUpdates`, its download with progress, the
// signature check, the replacement of the installation and the restart.
//
// Only the released program (the release identifier) updates itself, and
// only a build with an update public key installs anything: every archive
// is verified against that key before it touches the installation.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/app_state.h"
#include "core/shell.h"
#include "records/app_update.h"

namespace velorin {

// The update found by a check, with what its download needs.
struct PendingUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;  // as published
  std::optional<std::string> date;
  std::string raw_json;  // the manifest as received
  std::string url;
  std::string signature;  // Base64 of the signature file
  std::chrono::milliseconds timeout{30000};
};

// The self-update's state: the update held by the last check that found
// one, and whether an installation runs. Lives as long as the process.
struct AppUpdates {
  Guarded<std::optional<PendingUpdate>> pending;
  std::atomic<bool> installing{false};
};

// Where the program's updates come from: the identifier of the program that
// updates itself, the release manifest's URL and the key every archive must
// verify against.
struct UpdateChannel {
  std::string release_identifier;  // empty: nothing updates itself
  std::string endpoint;            // the release manifest's URL
  std::string public_key;          // Base64 of the key file; empty: no updates
};

// The channel this build was configured with (build_config.h).
UpdateChannel built_in_update_channel();

// Where an update comes from and where it goes.
struct UpdaterSettings {
  std::string identifier;  // this build's
  std::string version;     // the running program's
  UpdateChannel channel;
  std::chrono::milliseconds timeout{30000};
  // The installation to replace; none when not running from one.
  std::function<std::optional<std::filesystem::path>()> find_installation;
  // Starts the new installation in place of this process; returns only with
  // the error when it could not.
  std::function<std::string(const std::filesystem::path&)> restart;
};

// Thins the download's progress: a report when at least 262,144 bytes
// arrived since the last one, or when the count reaches a known total.
class ProgressReports {
 public:
  // Counts a piece of the body; the progress to report, if any.
  std::optional<DownloadProgress> add(std::uint64_t piece, std::optional<std::uint64_t> total);

 private:
  std::uint64_t downloaded_ = 0;
  std::uint64_t last_reported_ = 0;
};

// The settings of a program with `identifier` and `version` that takes its
// updates from `channel`, with the installation of the running executable
// and a restart that starts its main program.
UpdaterSettings build_updater_settings(std::string identifier, std::string version,
                                       UpdateChannel channel);

// How the page sees a held update.
AppUpdateInfo update_info(const PendingUpdate& update);

// The held update as the page sees it; none when none is held.
std::optional<AppUpdateInfo> pending_update_info(AppUpdates& updates);

// One check: the found update (also held in `updates`, announced to the
// tray and the page when its version is new), none when the program is
// current, or the updater's English error.
Result<std::optional<AppUpdateInfo>> check_for_app_update(Shell& shell, AppUpdates& updates,
                                                          const UpdaterSettings& settings);

// Whether the program of `settings` updates itself: the release identifier,
// built with an update key.
bool updates_itself(const UpdaterSettings& settings);

// The `check_app_update` command: refuses under any identifier but the
// release one and in a build without an update key (translated), else the
// check.
Result<std::optional<AppUpdateInfo>> check_app_update(Shell& shell, AppUpdates& updates,
                                                      const UpdaterSettings& settings);

// The first steps of an installation, done at once by the command: a copy
// of the held update, and the installing flag taken. The translated error
// when none is held or an installation already runs.
Result<PendingUpdate> begin_app_update_install(AppUpdates& updates);

// The rest, on the copy: downloads, verifies and installs it, emitting its
// progress, then restarts. Returns only with the translated error, having
// given the installing flag back.
std::string finish_app_update_install(Shell& shell, AppUpdates& updates,
                                      const UpdaterSettings& settings, const PendingUpdate& update);

// Both in one go.
std::string install_app_update(Shell& shell, AppUpdates& updates, const UpdaterSettings& settings);

// Shows the main window and asks the page to open its update dialog (the
// tray's update item).
void open_app_update(Shell& shell);

// Starts the "app-update" thread in a program that updates itself (nothing
// in any other): a check 5 seconds after the start, then 6 hours after the end
// of each check. `settings` must outlive the process.
Status<std::string> spawn_app_update_thread(Shell& shell, std::shared_ptr<AppUpdates> updates,
                                            UpdaterSettings settings);

}  // namespace velorin
