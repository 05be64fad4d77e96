#pragma once

// The desktop part of the program lives in a module of its own beside the
// executable, loaded only for a desktop start, so that the headless modes
// never map GTK, WebKit and what they pull in. The module carries its own
// copy of the core and exports one C function: nothing of C++ crosses
// between the executable and the module.

#include "platform/installation.h"  // kDesktopModuleFile, the module's file name

namespace velorin {

// The module's one export: runs the desktop application of `identifier`
// until it ends and returns the exit status. `hidden` and `automation` are
// 0 or 1; `argv0` is the program's path.
inline constexpr const char kDesktopEntryName[] = "velorin_desktop_run";
extern "C" {
using DesktopEntry = int (*)(const char* argv0, const char* identifier, int hidden, int automation);
}

}  // namespace velorin
