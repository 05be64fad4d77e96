#pragma once

// The application's registration on the session bus, which makes it the
// program's one desktop instance or hands the start over to the running
// one. The registration talks to the bus; a bus that takes the connection
// and stops answering must not hold the start for good.

#include <gio/gio.h>

#include <chrono>
#include <string>

#include "base/result.h"

namespace velorin {

// How long the registration waits for the session bus.
inline constexpr std::chrono::milliseconds kRegistrationTimeout{5000};

// Registers `app`, waiting at most `bound` for the bus. Past it the
// application is registered without the bus, as when there is none (the
// only instance, nothing handed over), and one line on standard error says
// so. The error says why not even that could be done.
Status<std::string> register_application(GApplication* app,
                                         std::chrono::milliseconds bound = kRegistrationTimeout);

}  // namespace velorin
