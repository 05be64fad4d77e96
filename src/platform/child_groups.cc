#include "platform/child_groups.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/child_keeper_protocol.h"

namespace velorin {
namespace {

static_assert(std::atomic<pid_t>::is_always_lock_free,
              "a signal handler reads the kept groups without a lock");
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler counts its kills without a lock");

// 0: a free place.
std::array<std::atomic<pid_t>, kKeptChildGroups> kept_groups{};

// The kills under way, each from reading a kept id to its kill: a run
// that forgot its group waits for them before it reaps the leader, so an
// id read while it was kept cannot be reused before it is killed.
std::atomic<int> kills_under_way{0};

// Set once the program's end began.
std::atomic<bool> ending{false};

// The write end of the child keeper's pipe; -1 without a keeper.
std::atomic<int> keeper_pipe{-1};

// Tells the keeper of a group kept or forgotten. The write blocks until the
// pipe takes it, so that a forget has reached the keeper before the leader
// is reaped; a keeper that is gone makes it fail (SIGPIPE is ignored).
// Uninstrumented: a child calls it before its exec, on a stack of its own.
[[gnu::no_sanitize("address", "undefined")]] void tell_keeper(KeeperMessage message) {
  const int fd = keeper_pipe.load();
  if (fd < 0) return;
  const int saved_errno = errno;
  while (::write(fd, &message, sizeof message) < 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

void end_on_signal(int signal) {
  end_child_groups();
  ::_exit(128 + signal);
}

// Kills the kept groups `wanted` accepts.
template <class F>
void kill_kept(F wanted) {
  const int saved_errno = errno;
  kills_under_way.fetch_add(1);
  for (const std::atomic<pid_t>& place : kept_groups) {
    if (const pid_t group = place.load(); group > 0 && wanted(group)) {
      (void)::kill(-group, SIGKILL);
    }
  }
  kills_under_way.fetch_sub(1);
  errno = saved_errno;
}

}  // namespace

// Uninstrumented: the child that calls it runs on a stack the sanitizers
// know nothing of.
[[gnu::no_sanitize("address", "undefined")]] bool keep_child_group(pid_t group) {
  if (group <= 0) return true;
  for (std::atomic<pid_t>& place : kept_groups) {
    pid_t free = 0;
    if (place.compare_exchange_strong(free, group)) {
      tell_keeper(group);
      break;
    }
  }
  // Read after the group is kept: an end that began before this read is
  // seen here, and one that begins after it finds the group kept.
  return !ending.load();
}

void forget_child_group(pid_t group) {
  if (group <= 0) return;
  for (std::atomic<pid_t>& place : kept_groups) {
    pid_t kept = group;
    if (place.compare_exchange_strong(kept, 0)) {
      tell_keeper(-group);
      break;
    }
  }
  // A kill that read the id before it was forgotten ends first; each is a
  // few hundred system calls at most.
  while (kills_under_way.load() != 0) sched_yield();
}

int end_child_group_and_reap(pid_t leader) {
  (void)::kill(-leader, SIGKILL);
  forget_child_group(leader);
  int status = 0;
  while (::waitpid(leader, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void kill_child_groups() {
  kill_kept([](pid_t) { return true; });
}

void end_child_groups() {
  ending.store(true);
  kill_child_groups();
}

void end_child_groups_on_exit_signals() {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigfillset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A signal ignored from the start stays so (nohup, a background job of
    // a shell without job control).
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    (void)sigaction(signal, &action, nullptr);
  }
}

void tell_child_keeper_through(int fd) {
  int none = -1;
  if (!keeper_pipe.compare_exchange_strong(none, fd)) (void)::close(fd);
}

}  // namespace velorin
