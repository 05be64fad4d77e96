#include <string>
#include <vector>

#include "main/entry.h"
#include "main/desktop_start.h"
#include "self_update/app_update.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // "--automation" lets WebKitWebDriver drive the page in debug builds.
  const bool automation = velorin::has_flag(args, "--automation");
  return velorin::run_app(args, [&](const velorin::DesktopLaunch& launch) {
    return velorin::start_desktop(argv[0], launch, automation, velorin::built_in_update_channel());
  });
}
