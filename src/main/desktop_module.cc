// The desktop module's entry (desktop_module.h). The link exports this one
// function and keeps every other symbol local to the module.

#include "main/desktop_module.h"

#include <type_traits>

#include "main/build_stamp.h"
#include "main/desktop_start.h"
#include "self_update/app_update.h"

namespace {

int run_desktop(const char* argv0, const char* identifier, int hidden, int automation) {
  velorin::start_desktop(argv0, velorin::DesktopLaunch{identifier, hidden != 0, automation != 0},
                         velorin::built_in_update_channel());
}

const velorin::DesktopModule kModule{velorin::kBuildStamp, &run_desktop};

}  // namespace

extern "C" __attribute__((visibility("default"))) const velorin::DesktopModule*
velorin_desktop_module() {
  static_assert(std::is_same_v<decltype(&velorin_desktop_module), velorin::DesktopModuleEntry>);
  return &kModule;
}
