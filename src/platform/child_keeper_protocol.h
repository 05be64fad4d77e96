#pragma once

// What the program tells its child keeper (src/main/velorin_keeper.cc) over
// the keeper's standard input: one message per kept group, each written
// whole (a pipe takes a write this small at once, never interleaved).

#include <cstdint>

namespace velorin {

// A process group id, positive when the program keeps the group from now
// on, negated when it forgets it (before the group's leader is reaped).
using KeeperMessage = std::int32_t;

// The keeper's file name, beside the program's executable.
inline constexpr const char* kChildKeeperFile = "velorin-keeper";

// The most groups the keeper follows at once: more than one program keeps.
inline constexpr int kKeeperGroups = 4096;

}  // namespace velorin
