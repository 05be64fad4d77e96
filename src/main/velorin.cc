#include "main/desktop_start.h"
#include "self_update/app_update.h"

int main(int argc, char** argv) {
  return velorin::desktop_main(argc, argv, [](const velorin::DesktopLaunch&) {
    return velorin::built_in_update_channel();
  });
}
