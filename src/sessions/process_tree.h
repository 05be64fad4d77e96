#pragma once

// The processes of one agent session. An agent started in a terminal starts
// processes of its own, and some leave their parent or outlive it; stopping
// the session must end all of them. A ProcessTree follows the agent and
// everything it starts, and stops that set in two phases: SIGSTOP until the
// set stops growing (so nothing can fork away meanwhile), then SIGKILL until
// nothing is left. Every signal is guarded against pid reuse by the
// process's start time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"
#include "platform/process_list.h"

namespace velorin {

// The system services a tree uses. Tests hand in their own to play pid
// reuse, vanishing processes and processes that will not die.
struct ProcessOps {
  std::function<Result<std::vector<ProcessInfo>, OsError>()> list;
  std::function<std::optional<ProcessInfo>(pid_t)> read;
  // The children of a process as the kernel lists them; none when it does
  // not (then following the set reads the whole list). May be left unset.
  std::function<std::optional<std::vector<pid_t>>(pid_t)> children;
  // The session id of a process; -1 when it cannot be had.
  std::function<pid_t(pid_t)> session_of;
  // Sends a signal: 0, or the error number.
  std::function<int(pid_t, int)> send_signal;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
  // How long the stop keeps killing processes that survive SIGKILL (one in
  // an uninterruptible wait) before it gives up with a message.
  std::chrono::milliseconds kill_limit = std::chrono::seconds(5);
};

// The real thing: /proc, getsid, kill.
ProcessOps system_process_ops();

class ProcessTree {
 public:
  explicit ProcessTree(ProcessOps ops = system_process_ops());
  // Stops whatever is still tracked; a failure is printed to standard error.
  ~ProcessTree();
  ProcessTree(const ProcessTree&) = delete;
  ProcessTree& operator=(const ProcessTree&) = delete;

  // Makes the agent (the terminal's child) the root of the session and
  // refreshes. Without a pid: "Session process has no PID".
  Status<std::string> track(std::optional<pid_t> pid);

  // Brings the tracked set up to date: members that are gone (or zombies, or
  // whose pid now names another process) leave it; children of members join
  // it, and while the session is anchored (the root, or a member of the
  // root's session, is alive) so does every process of the root's session.
  Status<std::string> refresh();

  // The cheap update while the session runs: members that are gone leave
  // the set and the children of members join it, asked of each member
  // alone (the kernel's child lists) rather than of the whole process
  // list. A root that adopts its orphaned descendants keeps every process
  // started below it among them, whatever session it moved to. Processes of
  // the root's session that are no descendants are taken in by the next
  // `refresh` (the stop begins with one). Without the
  // kernel's lists it is `refresh`.
  Status<std::string> follow();

  // Sends `signal` to every tracked process that is still the one tracked.
  Status<std::string> signal_tracked(int signal);

  // Freezes, then kills, the whole set; nothing when nothing is left.
  Status<std::string> stop();

  pid_t root() const { return root_; }
  const std::map<pid_t, std::uint64_t>& tracked() const { return tracked_; }

 private:
  ProcessOps ops_;
  pid_t root_ = 0;
  std::optional<std::uint64_t> root_start_;
  std::map<pid_t, std::uint64_t> tracked_;  // pid -> start time in clock ticks
};

}  // namespace velorin
