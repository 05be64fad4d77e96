#include "main/desktop_start.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "build_config.h"
#include "desktop/desktop.h"
#include "desktop/script_engine_tuning.h"
#include "main/composition.h"
#include "platform/login_path.h"
#include "self_update/app_update.h"

namespace velorin {

void start_desktop(const char* argv0, const DesktopLaunch& launch, bool automation,
                   UpdateChannel update_channel) {
  // First, before the program's own threads start. The one thread a
  // library has started by now, the script engine's memory scavenger that
  // WebKit's loading starts, reads no environment.
  tune_script_engines();
  // Asked here, in the copy of the core that serves the desktop: the desktop
  // module holds a core of its own, whose tool searches wait for this answer.
  adopt_login_shell_path();
  // Made once (the program starts the desktop once) and never destroyed: the
  // program ends with its threads and runtime work still running.
  static Composition* const app =
      new Composition(launch.identifier, VELORIN_BUILD_VERSION, std::move(update_channel));

  DesktopOptions options;
  options.hidden = launch.hidden;
  options.automation = automation;
  options.instance_running = desktop_instance_running(launch.identifier);
  options.setup = [hidden = launch.hidden](Shell& shell) -> std::optional<std::string> {
    auto made = setup_app(shell, app->setup_options(shell, hidden));
    if (!made.ok()) return made.error();
    return std::nullopt;
  };
  // Setup makes the command context before the page exists.
  options.commands = app->command_handler();
  // Every exit request (the tray's and the window's quit, SIGTERM, SIGINT,
  // SIGHUP)
  // passes the quit check of the running sessions.
  options.exit_requested = [](int code) { return app->exit_requested(code); };
  options.tray_action = [](std::string_view item) {
    if (item == "scan") {
      app->scan_now();
    } else if (item == "update") {
      if (auto ctx = app->commands()) open_app_update(ctx->shell);
    }
  };
  const int status = run_desktop(argv0, std::move(options));
  // The login-path probe, scans, tool checks and refreshes may still run
  // here, and the static destructors of a normal exit would free what they
  // read: the process ends without running them.
  std::fflush(nullptr);
  ::_exit(status);
}

int desktop_main(int argc, char** argv, const UpdateChannelOf& channel_of) {
  std::vector<std::string> args(argv, argv + argc);
  const bool automation = has_flag(args, "--automation");
  return run_app(args, [&](const DesktopLaunch& launch) -> int {
    start_desktop(argv[0], launch, automation, channel_of(launch));
  });
}

}  // namespace velorin
