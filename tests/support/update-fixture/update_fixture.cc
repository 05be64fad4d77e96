// The desktop program with one difference: it takes its own updates from a
// test channel instead of the build's, so that an end-to-end check can show
// the update entry, the dialog and a failed download against a real HTTP
// exchange. The channel is compiled in like the real one, nothing of it is
// read at run time: an address under a name no resolver knows (the check
// reaches it through a loopback proxy) and a throwaway key made at build
// time beside this program (make_key.cmake), whose secret half only that
// check uses. This program is never installed.

#include "main/desktop_start.h"
#include "self_update/app_update.h"
#include "update_fixture_key.h"

int main(int argc, char** argv) {
  return velorin::desktop_main(argc, argv, [](const velorin::DesktopLaunch& launch) {
    // The release identifier is this build's own, whatever identity the
    // build was configured with: the updater only runs in the program of
    // the release identifier, and here that is this program alone.
    return velorin::UpdateChannel{launch.identifier,
                                  "http://velorin-updates.test/velorin/latest.json",
                                  VELORIN_UPDATE_FIXTURE_PUBKEY};
  });
}
