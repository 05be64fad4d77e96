#pragma once

// The program's core put together for an entry point: the application
// state, the command context over it with the task runtime, and the scan
// work of the background loop. The desktop start and the command driver
// build it the same way; only the desktop wraps the GTK shell around it.
//
// The entry points make one composition and never destroy it: background
// threads and runtime work still use it when the program ends. Destroying
// one (tests do) first runs the runtime's tasks and jobs to their end.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/result.h"
#include "commands/context.h"
#include "commands/runtime.h"
#include "core/app_state.h"
#include "core/command_handler.h"
#include "core/setup.h"
#include "core/shell.h"
#include "self_update/app_update.h"
#include "sessions/sessions_state.h"

namespace velorin {

class Composition {
 public:
  // The build's own identifier and version (build_config.h).
  Composition();
  // Another identity (tests), or updates from another channel than the
  // build's own (the update check's end-to-end fixture).
  Composition(std::string identifier, std::string version,
              UpdateChannel update_channel = built_in_update_channel());
  Composition(const Composition&) = delete;
  Composition& operator=(const Composition&) = delete;

  // Makes the command context over `state`, serving `shell`. Called once,
  // as soon as the state exists.
  void attach(Shell& shell, std::shared_ptr<AppState> state);

  // The headless start (the command driver): finds the home folder and the
  // config folder of the identifier, loads settings.json and applies its
  // language as the desktop's setup does, and attaches the state. The error
  // names the folder that cannot be found.
  Status<std::string> attach_headless(Shell& shell);

  // Loads the quota history from `data_folder` and gives the attached
  // command context its quota state (the quota commands, the refresh after
  // a settings save). Called once, right after `attach`, before any command
  // arrives.
  void attach_quotas(Shell& shell, const std::filesystem::path& data_folder);

  // The desktop's setup: the state is attached as soon as setup makes it,
  // and the scan loop's scans run through the scan driver.
  SetupOptions setup_options(Shell& shell, bool hidden);

  // Loads the sessions state from the sessions folder and hands it to the
  // commands.
  void load_sessions(const std::filesystem::path& sessions_folder);

  // The desktop's exit check: true lets the exit request through (the quit
  // is allowed, or nothing is loaded yet); otherwise the request becomes a
  // quit request that may ask the page first, and false holds it.
  bool exit_requested(int code);

  // The user's session ended (a hang-up, the session bus gone): true lets
  // the program end at once (nothing is loaded yet); otherwise the quit goes
  // on as one the user confirmed, with no question, and ends the program
  // itself through the shell; false.
  bool session_ended();

  // The program ends before its event loop runs again (the display is
  // gone): every session is ended and the data saved, on this thread.
  void end_sessions_now();

  // The page's commands. No name is known before the state is attached.
  bool dispatch(CommandRequest request);
  CommandHandler command_handler();

  // Asks the scan loop for a scan at once (the tray's "Scan now"); nothing
  // happens before the state is attached.
  void scan_now();

  const std::string& identifier() const { return identifier_; }
  // Null before `attach`.
  std::shared_ptr<AppState> state() const;
  std::shared_ptr<CommandContext> commands() const;
  // Null before `load_sessions`.
  std::shared_ptr<SessionsState> sessions() const;

 private:
  // After each pass of the session status thread: tells the page when the
  // sessions the page shows changed, and follows
  // settings.json (the window's theme, the tray's language and the page's
  // settings with it).
  void follow_shared_files(Shell& shell, bool sessions_changed);
  // The sessions and the shell a quit acts on, while both are set and the
  // exit is not allowed yet; null otherwise (nothing holds the exit back).
  std::pair<std::shared_ptr<SessionsState>, Shell*> quit_holders() const;

  std::string identifier_;
  std::string version_;
  UpdateChannel update_channel_;
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<CommandContext> commands_;
  std::shared_ptr<SessionsState> sessions_;
  Shell* shell_ = nullptr;
  // The self-update's state, one for the life of the composition.
  std::shared_ptr<AppUpdates> app_updates_ = std::make_shared<AppUpdates>();
  // Last: joined before anything its tasks use goes away.
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace velorin
