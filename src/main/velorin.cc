/*
 * Tunes the allocator first, then runs the mode asked for; only a desktop start loads the desktop
 * module.
 */
#include <string>
#include <vector>

#include "main/desktop_loader.h"
#include "main/entry.h"
#include "platform/allocator.h"

int main(int argc, char** argv) {
  velorin::tune_allocator();
  const std::vector<std::string> args(argv, argv + argc);
  return velorin::run_app(args, [&](const velorin::DesktopLaunch& launch) {
    return velorin::run_desktop_module(argv[0], launch);
  });
}
