#pragma once

// The setup step of the desktop start. It runs once, inside the desktop's
// event loop and before any window is shown, in this order: the
// application state (settings.json, the message language), the quota
// history, the sessions state, the tray icon, the main window, then the
// background threads. A returned error is fatal: the desktop reports it and
// the program ends; the steps after the failing one do not run.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/app_state.h"
#include "core/loops.h"
#include "core/shell.h"
#include "records/settings.h"

namespace velorin {

// A background thread that a subsystem starts without waiting for it; the
// system's error when it cannot be started.
using ThreadStarter = std::function<Status<std::string>()>;

struct SetupOptions {
  std::string identifier;
  bool hidden = false;  // create the main window without showing it
  BackgroundWork work;
  std::shared_ptr<LoopClock> clock = steady_loop_clock();

  // Called with the application state as soon as it exists, before the tray,
  // the window and the threads, so that every later user finds it.
  std::function<void(std::shared_ptr<AppState>)> register_state;

  // The states of later subsystems, each registered by its own loader: the
  // quota history (given the data folder, which holds quota-history.json)
  // and the sessions (given the data folder's "sessions" folder). A loader
  // reports its problems through its state and never fails setup.
  std::function<void(const std::filesystem::path& data_folder)> load_quota_state;
  std::function<void(const std::filesystem::path& sessions_folder)> load_sessions_state;

  // Threads started after the scan and wiring threads, in this order: quota
  // monitor, session status, tool updates, app update.
  std::vector<ThreadStarter> more_threads;
};

// Returns the registered application state, or the fatal error.
Result<std::shared_ptr<AppState>, std::string> setup_app(Shell& shell, const SetupOptions& options);

}  // namespace velorin
