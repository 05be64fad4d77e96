#pragma once

// How the script engines run: the web view's processes, which run the
// page's scripts, and the program's own, which converts the bridge's
// messages. Set before either starts.

namespace velorin {

// Sets the script engines' options: the web processes read theirs from the
// environment they inherit from this process, and no child the program
// starts for the user inherits them. Call it before the program starts
// threads of its own (platform/own_environment.h) and before it makes a
// script context.
void tune_script_engines();

}  // namespace velorin
