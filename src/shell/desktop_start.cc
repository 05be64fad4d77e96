#include "shell/desktop_start.h"

#include <memory>
#include <optional>
#include <string>

#include "app/setup.h"
#include "shell/desktop.h"

namespace velorin {

int start_desktop(const char* argv0, const DesktopLaunch& launch, bool automation) {
  // The application state lives as long as the process; the tray reaches it
  // once setup has made it.
  auto state = std::make_shared<std::shared_ptr<AppState>>();

  DesktopOptions options;
  options.hidden = launch.hidden;
  options.automation = automation;
  options.setup = [launch, state](Shell& shell) -> std::optional<std::string> {
    SetupOptions setup;
    setup.identifier = launch.identifier;
    setup.hidden = launch.hidden;
    // The scan driver comes with the command layer; until then a background
    // scan says so instead of pretending to have run.
    setup.work.scan = [](AppState&, bool) -> Status<std::string> {
      return Err{std::string("the scan is not part of this build yet")};
    };
    auto made = setup_app(shell, setup);
    if (!made.ok()) return made.error();
    *state = *made;
    return std::nullopt;
  };
  options.tray_action = [state](std::string_view item) {
    if (item == "scan" && *state) wake_scan_loop(**state, 0);
  };
  return run_desktop(argv0, std::move(options));
}

}  // namespace velorin
