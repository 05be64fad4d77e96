#pragma once

// The desktop start of the program: the GTK shell around the application's
// setup, the tray's actions and the exit check.

#include "main/entry.h"

namespace velorin {

// Runs the desktop application for `launch`; returns the exit status.
// `automation` lets WebKitWebDriver drive the page (debug builds only).
int start_desktop(const char* argv0, const DesktopLaunch& launch, bool automation);

}  // namespace velorin
