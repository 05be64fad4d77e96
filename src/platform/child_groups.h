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

#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/child_keeper_protocol.h"

namespace velorin {

// Starts the child keeper (platform/child_keeper_protocol.h), `program` or
// the one beside this program's executable, and tells it of every group
// kept from now on and of every group forgotten: when this process ends,
// however it ends (SIGKILL too), the keeper kills the groups still kept
// then and exits. Called once by each entry point, before it starts any
// child; the keeper does not outlive this process. Fails with a text when
// it cannot start one; the groups are then ended only by this process's own
// ways out.
Status<std::string> start_child_keeper();
Status<std::string> start_child_keeper(const std::filesystem::path& program);

// Keeps the group led by the child `group` from its start, and tells the
// child keeper; the leader must not be reaped yet. Once the program's end began
// (`end_child_groups`), the group is killed at once instead of left to run.
void keep_child_group(pid_t group);

// Forgets the group; called before its leader is reaped, and returns once
// no kill by that id is under way any more and the child keeper was told,
// so that the leader may then be reaped.
void forget_child_group(pid_t group);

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
