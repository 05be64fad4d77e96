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

// How many groups are kept at once, by the program and so by its keeper:
// far more than the runs the program has going at any one time. A group
// started while every place is taken is not kept (its run still ends it
// with its leader).
inline constexpr int kKeptChildGroups = 256;

}  // namespace velorin
