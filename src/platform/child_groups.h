#pragma once

// The process groups of the children this process started as leaders of a
// group of their own: every child but a terminal's agent (git, the agents'
// tools and checks, installers, the login shell, the quota readers). Such a
// group no longer hears what the terminal sends to this process's group, so
// a Ctrl-C or a termination that ends this process would leave them
// running, perhaps blocked for good on a file someone else made a FIFO. The
// runs keep their groups here while their leaders are unreaped, so that
// every way out of the program can end them all first; and the child keeper
// holds a copy of the list, so that an end no handler sees (SIGKILL) ends
// them too.
//
// A group's id names no other group while its leader is unreaped, so a run
// forgets its group before it reaps the leader, and the kills here are made
// only by ids still kept: nothing is ever killed by an id that may have
// been reused.

#include <sys/types.h>

namespace velorin {

// From now on, tells the child keeper (platform/child_keeper.h) of every
// group kept and forgotten, over the pipe's write end `fd`, which this
// takes. Once only; a second keeper is not taken.
void tell_child_keeper_through(int fd);

// Keeps the group `group` led by a child this process is starting, and
// tells the child keeper. Called by the child itself, between its start and
// its exec, while it still shares this process's memory: the group is kept
// before the child runs anything, so no way out of this process can fall
// between the child's first helper and its group being kept.
// Async-signal-safe. False once the program's end began
// (`end_child_groups`): the child must then not run, and the one that
// started it forgets the group before it reaps the child, as it does after
// any run.
bool keep_child_group(pid_t group);

// Forgets the group; called before its leader is reaped, and returns once
// no kill by that id is under way any more and the child keeper was told,
// so that the leader may then be reaped.
void forget_child_group(pid_t group);

// Ends a kept group and its leader: kills the group, forgets it and waits
// for the leader, in that order, so that nothing the leader started in the
// group outlives it and the group's id names no other group while it is
// killed. Returns the leader's wait status.
int end_child_group_and_reap(pid_t leader);

// Sends SIGKILL to every group kept now. Async-signal-safe, so a signal
// handler may call it; also safe from any thread.
void kill_child_groups();

// The program ends: every group kept now is killed, and every group kept
// from now on is killed as soon as it is kept, so that a run that starts
// while the program ends leaves nothing behind. Async-signal-safe.
void end_child_groups();

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT end this process at once with
// exit status 128 + the signal, after ending every child group; one this
// process started with ignored stays ignored. For modes that have nothing of their
// own to save on the way out.
void end_child_groups_on_exit_signals();

}  // namespace velorin
