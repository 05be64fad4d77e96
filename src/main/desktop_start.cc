#include "main/desktop_start.h"

#include <memory>
#include <optional>
#include <string>

#include "core/setup.h"
#include "build_config.h"
#include "commands/context.h"
#include "commands/dispatcher.h"
#include "commands/scan_driver.h"
#include "desktop/desktop.h"

namespace velorin {

int start_desktop(const char* argv0, const DesktopLaunch& launch, bool automation) {
  // The application state lives as long as the process; the tray reaches it
  // once setup has made it.
  auto state = std::make_shared<std::shared_ptr<AppState>>();
  // The command layer's context, made as soon as the state exists (before
  // the window and the threads). Its runtime is never torn down: the
  // program ends with work still running.
  auto commands = std::make_shared<std::shared_ptr<CommandContext>>();
  auto* runtime = new Runtime();

  DesktopOptions options;
  options.hidden = launch.hidden;
  options.automation = automation;
  options.setup = [launch, state, commands, runtime](Shell& shell) -> std::optional<std::string> {
    SetupOptions setup;
    setup.identifier = launch.identifier;
    setup.hidden = launch.hidden;
    setup.register_state = [commands, runtime, &shell, launch](std::shared_ptr<AppState> made) {
      *commands = std::make_shared<CommandContext>(CommandContext{shell,
                                                                  *made,
                                                                  *runtime,
                                                                  launch.identifier,
                                                                  VELORIN_BUILD_VERSION,
                                                                  default_scan_steps(),
                                                                  {}});
    };
    setup.work.scan = [commands](AppState&, bool notify) -> Status<std::string> {
      auto scanned = run_scan(**commands, notify);
      if (!scanned) return Err{scanned.error()};
      return {};
    };
    auto made = setup_app(shell, setup);
    if (!made.ok()) return made.error();
    *state = *made;
    return std::nullopt;
  };
  options.commands = [commands](CommandRequest request) {
    // Setup makes the context before the page exists.
    if (!*commands) return false;
    return dispatch_command(**commands, std::move(request));
  };
  options.tray_action = [state](std::string_view item) {
    if (item == "scan" && *state) wake_scan_loop(**state, 0);
  };
  return run_desktop(argv0, std::move(options));
}

}  // namespace velorin
