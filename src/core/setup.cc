/*
 * Brings the desktop up by threading one shared AppState through the caller's hooks, the shell and
 * the thread starters. The shell and hooks are called in sequence on the calling thread, and the
 * first fatal error returns at once without undoing earlier steps.
 */
#include "core/setup.h"

#include <cstdio>

#include "base/diagnostics.h"
#include "platform/folders.h"

namespace velorin {

Result<std::shared_ptr<AppState>, std::string> setup_app(Shell& shell,
                                                         const SetupOptions& options) {
  auto home = home_folder();
  if (!home) return Err{std::string("cannot find the home folder")};
  auto config = app_config_folder(options.identifier);
  if (!config) return Err{std::string("cannot find the config folder")};

  std::shared_ptr<AppState> state = new_app_state(*home, *config);
  // Taken from the state just created, because the window's background depends on it below.
  const Theme theme = settings_snapshot(*state).theme;
  if (options.register_state) options.register_state(state);

  auto data = app_data_folder(options.identifier);
  if (!data) return Err{std::string("cannot find the data folder")};
  if (options.load_quota_state) options.load_quota_state(*data);
  if (options.load_sessions_state) options.load_sessions_state(*data / "sessions");

  // The tray's error only costs the tray.
  if (auto tray_error = shell.create_tray()) {
    print_line(stderr, "cannot create the tray icon, continuing without it: " + *tray_error);
  }

  // Built before any thread is started here, so a window failure returns with none of them
  // running.
  if (auto window_error = shell.build_main_window(theme, !options.hidden)) {
    return Err{*window_error};
  }

  if (auto started = start_app_threads(state, options.work, options.clock); !started.ok()) {
    return Err{started.error()};
  }
  // A failing starter ends the loop, but the threads started before it are not stopped here.
  for (const auto& start : options.more_threads) {
    if (auto started = start(); !started.ok()) return Err{started.error()};
  }
  return state;
}

}  // namespace velorin
