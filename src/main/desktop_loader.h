#pragma once

// Loads the desktop module from beside the running executable and runs the
// desktop application through it.

#include "main/entry.h"

namespace velorin {

// The desktop runner of the program: the module's run, which ends the
// process, or 1 with one line on standard error when the module cannot be
// loaded.
int run_desktop_module(const char* argv0, const DesktopLaunch& launch);

}  // namespace velorin
