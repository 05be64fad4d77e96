#pragma once

// How the web view's processes run the page's scripts, set before they are
// started.

namespace velorin {

// Sets the script engine's options for the web processes, which read them
// from the environment they inherit from this process. Call it before the
// program starts threads of its own (platform/own_environment.h); no child
// the program starts for the user inherits them.
void tune_web_processes();

}  // namespace velorin
