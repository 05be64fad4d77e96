#pragma once

// The desktop part of the program lives in a module of its own beside the
// executable, loaded only for a desktop start, so that the headless modes
// never map GTK, WebKit and what they pull in. The module carries its own
// copy of the core and exports one C function: nothing of C++ crosses
// between the executable and the module.

#include "platform/installation.h"  // kDesktopModuleFile, the module's file name

namespace velorin {

extern "C" {

// What the module's one export hands out. `build` comes first in every
// build, so that the program can read the stamp of a module of any build;
// the rest is used only when the stamp is the program's own.
struct DesktopModule {
  // The module's build stamp (main/build_stamp.h).
  const char* build;
  // Runs the desktop application of `identifier` until it ends, then ends
  // the process with the exit status: it does not return, since the
  // desktop's threads may still run. `hidden` and `automation` are 0 or 1;
  // `argv0` is the program's path.
  int (*run)(const char* argv0, const char* identifier, int hidden, int automation);
};

using DesktopModuleEntry = const DesktopModule* (*)();
}

// The name of the module's one export, a DesktopModuleEntry.
inline constexpr const char kDesktopEntryName[] = "velorin_desktop_module";

}  // namespace velorin
