#pragma once

// The process groups of the children this process started as leaders of a
// group of their own (git, the agents' tools, the login shell). Such a group
// no longer hears what the terminal sends to this process's group, so a
// Ctrl-C or a termination that ends this process would leave them running,
// perhaps blocked for good on a file someone else made a FIFO. The runs keep
// their groups here while their leaders are unreaped, so that every way out
// of the program can end them all first.
//
// A group's id names no other group while its leader is unreaped, so a run
// forgets its group before it reaps the leader, and the kills here are made
// only by ids still kept: nothing is ever killed by an id that may have
// been reused.

#include <sys/types.h>

namespace velorin {

// How many groups are kept at once: far more than the runs this process has
// going at any one time. A group started while every place is taken is not
// kept (its run still ends it with its leader).
inline constexpr int kKeptChildGroups = 256;

// Keeps the group led by the child `group` from its start; the leader must
// not be reaped yet. Once the program's end began (`end_child_groups`), the
// group is killed at once instead of left to run.
void keep_child_group(pid_t group);

// Forgets the group; called before its leader is reaped, and returns once
// no kill by that id is under way any more, so that the leader may then be
// reaped.
void forget_child_group(pid_t group);

// Sends SIGKILL to every group kept now. Async-signal-safe, so a signal
// handler may call it; also safe from any thread.
void kill_child_groups();

// The program ends: every group kept now is killed, and every group kept
// from now on is killed as soon as it is kept, so that a run that starts
// while the program ends leaves nothing behind. Async-signal-safe.
void end_child_groups();

// Makes SIGINT, SIGTERM and SIGHUP end this process at once with exit status
// 128 + the signal, after ending every child group; one this process
// started with ignored stays ignored. For modes that have nothing of their
// own to save on the way out.
void end_child_groups_on_exit_signals();

}  // namespace velorin
