#pragma once

// The desktop start of the program: the GTK shell around the application's
// setup, the tray's actions and the exit check.

#include <functional>

#include "main/entry.h"
#include "self_update/app_update.h"

namespace velorin {

// Where the program of a launch takes its own updates from.
using UpdateChannelOf = std::function<UpdateChannel(const DesktopLaunch&)>;

// The desktop application of `launch`, taking its own updates from
// `update_channel`, until it ends; then the process ends with its exit
// status, without waiting for the threads still running. Called once.
[[noreturn]] void start_desktop(const char* argv0, const DesktopLaunch& launch,
                                UpdateChannel update_channel);

// The main of a desktop program: runs what the arguments ask for, the
// desktop application taking its own updates from `channel_of(launch)`;
// returns the exit status.
int desktop_main(int argc, char** argv, const UpdateChannelOf& channel_of);

}  // namespace velorin
