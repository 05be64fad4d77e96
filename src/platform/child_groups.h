#pragma once

// The process groups of the children this process started as leaders of a
// group of their own (git, the agents' tools, the login shell). Such a group
// no longer hears what the terminal sends to this process's group, so a
// Ctrl-C or a termination that ends this process would leave them running,
// perhaps blocked for good on a file someone else made a FIFO. The runs keep
// their groups here while they last, so that a way out on a signal can end
// them all first.

#include <sys/types.h>

namespace velorin {

// How many groups are kept at once: far more than the runs this process has
// going at any one time. A group started while every place is taken is not
// kept (its run still ends it on a time-out).
inline constexpr int kKeptChildGroups = 256;

// Keeps the group led by the child `group` from its start until
// `forget_child_group` for the same id.
void keep_child_group(pid_t group);
void forget_child_group(pid_t group);

// Sends SIGKILL to every group kept now. Async-signal-safe, so a signal
// handler may call it; also safe from any thread.
void kill_child_groups();

// Makes SIGINT, SIGTERM and SIGHUP end this process at once with exit status
// 128 + the signal, after killing every group kept then; one this process
// started with ignored stays ignored. For modes that have nothing of their
// own to save on the way out.
void end_child_groups_on_exit_signals();

}  // namespace velorin
