#include "main/desktop_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "main/build_stamp.h"
#include "main/desktop_module.h"
#include "platform/installation.h"

namespace velorin {

int run_desktop_module(const char* argv0, const DesktopLaunch& launch) {
  // The module is taken from the executable's own folder only, never through
  // the library search path, so that nothing else can stand in for it.
  const auto executable = own_executable();
  if (!executable) {
    std::fprintf(stderr, "cannot find the program's own path: %s\n", executable.error().c_str());
    return 1;
  }
  const std::string module = (executable->parent_path() / kDesktopModuleFile).string();
  // Local: the module's symbols never serve anything else in the process.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "cannot load the desktop part of Velorin: %s\n",
                 why != nullptr ? why : module.c_str());
    return 1;
  }
  // A module of another build may expect another program around it: it is
  // never run. One from before the stamp has no such export at all.
  auto entry = reinterpret_cast<DesktopModuleEntry>(::dlsym(handle, kDesktopEntryName));
  const DesktopModule* desktop = entry != nullptr ? entry() : nullptr;
  if (desktop == nullptr || desktop->build == nullptr ||
      std::strcmp(desktop->build, kBuildStamp) != 0) {
    std::fprintf(stderr,
                 "cannot start the desktop part of Velorin: %s comes from another build than this "
                 "program (%s); install Velorin again\n",
                 module.c_str(), kBuildStamp);
    return 1;
  }
  // The module stays loaded, and its run ends the process.
  return desktop->run(argv0, launch.identifier.c_str(), launch.hidden ? 1 : 0,
                      launch.automation ? 1 : 0);
}

}  // namespace velorin
