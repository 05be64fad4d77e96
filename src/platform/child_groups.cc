#include "platform/child_groups.h"

#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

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

void keep_child_group(pid_t group) {
  if (group <= 0) return;
  for (std::atomic<pid_t>& place : kept_groups) {
    pid_t free = 0;
    if (place.compare_exchange_strong(free, group)) break;
  }
  // Read after the group is kept: an end that began before this read is
  // seen here, and one that begins after it finds the group kept.
  if (ending.load()) {
    const int saved_errno = errno;
    (void)::kill(-group, SIGKILL);
    errno = saved_errno;
  }
}

void forget_child_group(pid_t group) {
  if (group <= 0) return;
  for (std::atomic<pid_t>& place : kept_groups) {
    pid_t kept = group;
    if (place.compare_exchange_strong(kept, 0)) break;
  }
  // A kill that read the id before it was forgotten ends first; each is a
  // few hundred system calls at most.
  while (kills_under_way.load() != 0) sched_yield();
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
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored from the start stays so (nohup, a background job of
    // a shell without job control).
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    (void)sigaction(signal, &action, nullptr);
  }
}

}  // namespace velorin
