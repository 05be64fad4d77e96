#pragma once

// The desktop start of the program: the GTK shell around the application's
// setup, the tray's actions and the exit check.

#include "main/entry.h"
#include "self_update/app_update.h"

namespace velorin {

// Runs the desktop application for `launch`, taking the program's own
// updates from `update_channel`; returns the exit status. `automation` lets
// WebKitWebDriver drive the page (debug builds only).
int start_desktop(const char* argv0, const DesktopLaunch& launch, bool automation,
                  UpdateChannel update_channel);

}  // namespace velorin
