#pragma once

#include <sys/types.h>

namespace velorin::testing {

// Whether a process of that id still runs (a zombie does not).
bool process_runs(pid_t pid);

// Whether a killed process ends within a few seconds: a SIGKILL is sent at
// once, but on a busy machine the process takes a moment to go.
bool process_ends(pid_t pid);

}  // namespace velorin::testing
