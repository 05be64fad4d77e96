// The desktop module's entry (desktop_module.h). The link exports this one
// function and keeps every other symbol local to the module.

#include "main/desktop_module.h"

#include <type_traits>

#include "main/desktop_start.h"
#include "self_update/app_update.h"

extern "C" __attribute__((visibility("default"))) int velorin_desktop_run(const char* argv0,
                                                                          const char* identifier,
                                                                          int hidden,
                                                                          int automation) {
  static_assert(std::is_same_v<decltype(&velorin_desktop_run), velorin::DesktopEntry>);
  return velorin::start_desktop(argv0, velorin::DesktopLaunch{identifier, hidden != 0},
                                automation != 0, velorin::built_in_update_channel());
}
