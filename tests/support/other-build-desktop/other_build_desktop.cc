// A desktop module of another build: it exports the entry with a stamp no
// program of this build has, and its run function says so on standard
// output, which a program that refuses the module never lets happen.

#include <cstdio>

#include "main/desktop_module.h"

namespace {

int run_desktop(const char*, const char*, int, int) {
  std::puts("the desktop module of another build ran");
  return 0;
}

const velorin::DesktopModule kModule{"0.0.0+another-build", &run_desktop};

}  // namespace

extern "C" __attribute__((visibility("default"))) const velorin::DesktopModule*
velorin_desktop_module() {
  return &kModule;
}
