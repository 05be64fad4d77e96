#include "main/desktop_start.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "build_config.h"
#include "desktop/desktop.h"
#include "desktop/script_engine_tuning.h"
#include "main/composition.h"
#include "platform/bus_name_check_child.h"
#include "platform/child_groups.h"
#include "platform/child_keeper.h"
#include "platform/installation.h"
#include "platform/instance_lock.h"
#include "platform/login_path.h"
#include "platform/session_bus.h"
#include "self_update/app_update.h"

namespace velorin {

namespace {

// Whether another instance holds the name of `identifier` on the session
// bus, asked without starting a thread in this process.
BusNameCheck ask_for_running_instance(const std::string& identifier) {
  const auto executable = own_executable();
  if (!executable) return {BusNameOwner::Unreachable, "cannot ask it: " + executable.error()};
  return check_bus_name_owner_in_child(*executable, identifier);
}

// How long a start waits for a clean-up of the same home to finish. A
// clean-up takes seconds; one that holds the lock far longer has stopped.
constexpr std::chrono::seconds kCleanupWaitBound{60};

// The instance lock of `identifier`, waited for while a clean-up holds it;
// the start ends where it cannot be held. Without a lock file to take (no
// data folder), the instance runs as it did before there was a lock.
std::optional<InstanceLock> hold_instance_lock(const std::string& identifier) {
  const auto file = instance_lock_file(identifier);
  if (!file) return std::nullopt;
  auto lock = hold_as_instance(*file, std::chrono::milliseconds(0));
  if (!lock && lock.error().block == InstanceLockBlock::CleanupRuns) {
    print_line(stderr,
               "Velorin's clean-up is running on this home; Velorin starts once it has "
               "finished");
    lock = hold_as_instance(*file, kCleanupWaitBound);
  }
  if (lock) return std::move(*lock);
  if (lock.error().block == InstanceLockBlock::CleanupRuns) {
    print_line(stderr, "Velorin's clean-up has kept this home for more than " +
                           std::to_string(kCleanupWaitBound.count()) +
                           " s, so Velorin did not start: start it again once the clean-up has "
                           "finished");
    std::fflush(nullptr);
    ::_exit(1);
  }
  print_line(stderr,
             lock.error().message + "; Velorin starts without telling a clean-up that it runs");
  return std::nullopt;
}

}  // namespace

void start_desktop(const char* argv0, const DesktopLaunch& launch, UpdateChannel update_channel) {
  // First, before the program's own threads start. The one thread a
  // library has started by now, the script engine's memory scavenger that
  // WebKit's loading starts, reads no environment.
  tune_script_engines();
  // Before any child starts: nothing the children start outlives the
  // program, however it ends.
  if (auto keeper = start_child_keeper(); !keeper) print_line(stderr, keeper.error());
  // Asked before any thread of the program's own starts: a bus that does
  // not answer is then taken out of this process's environment, so that no
  // library of the start waits on it. Asked by a child process, since the
  // bus library's threads, started here, would read the environment while
  // it changes.
  const BusNameCheck instance = ask_for_running_instance(launch.identifier);
  if (instance.owner == BusNameOwner::Unreachable) {
    print_line(stderr, "cannot reach the session bus (" + instance.reason +
                           "); Velorin starts without it, as the only instance");
    stop_using_session_bus();
  }
  // An instance holds the instance lock for its whole life, which tells a
  // clean-up from a shell that reaches no bus, or another one, that it runs.
  // One that hands over to the running instance needs none.
  std::optional<InstanceLock> instance_lock;
  if (instance.owner != BusNameOwner::Owned) instance_lock = hold_instance_lock(launch.identifier);
  // Made once (the program starts the desktop once) and never destroyed: the
  // program ends with its threads and runtime work still running.
  static Composition* const app =
      new Composition(launch.identifier, VELORIN_BUILD_VERSION, std::move(update_channel));

  DesktopOptions options;
  options.hidden = launch.hidden;
  options.automation = launch.automation;
  options.instance_running = instance.owner == BusNameOwner::Owned;
  options.setup = [hidden = launch.hidden](Shell& shell) -> std::optional<std::string> {
    // Only a start that runs asks the login shell, whose profile may take
    // its time: a start that hands over or ends early leaves none behind.
    // Asked here, in the copy of the core that serves the desktop: the
    // desktop module holds a core of its own, whose tool searches wait for
    // this answer.
    adopt_login_shell_path();
    auto made = setup_app(shell, app->setup_options(shell, hidden));
    if (!made.ok()) return made.error();
    return std::nullopt;
  };
  // Setup makes the command context before the page exists.
  options.commands = app->command_handler();
  // Every exit request (the tray's and the window's quit, SIGTERM, SIGINT)
  // passes the quit check of the running sessions.
  options.exit_requested = [](int code) { return app->exit_requested(code); };
  // The end of the user's session asks nothing: every session ends.
  options.session_ended = [] { return app->session_ended(); };
  options.display_lost = [] {
    app->end_sessions_now();
    end_login_shell_probe();
    end_child_groups();
  };
  options.tray_action = [](std::string_view item) {
    if (item == "scan") {
      app->scan_now();
    } else if (item == "update") {
      if (auto ctx = app->commands()) open_app_update(ctx->shell);
    }
  };
  const int status = run_desktop(argv0, std::move(options));
  // A login shell still asked for its PATH ends with the program, and so do
  // the git and tool processes of the scans and checks still running: the
  // process ends below without waiting for them.
  end_login_shell_probe();
  end_child_groups();
  // Scans, tool checks and refreshes may still run here, and the static
  // destructors of a normal exit would free what they read: the process
  // ends without running them.
  std::fflush(nullptr);
  ::_exit(status);
}

int desktop_main(int argc, char** argv, const UpdateChannelOf& channel_of) {
  std::vector<std::string> args(argv, argv + argc);
  return run_app(args, [&](const DesktopLaunch& launch) -> int {
    start_desktop(argv[0], launch, channel_of(launch));
  });
}

}  // namespace velorin
