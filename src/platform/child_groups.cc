#include "platform/child_groups.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace velorin {
namespace {

static_assert(std::atomic<pid_t>::is_always_lock_free,
              "a signal handler reads the kept groups without a lock");

// 0: a free place.
std::array<std::atomic<pid_t>, kKeptChildGroups> kept_groups{};

void end_on_signal(int signal) {
  kill_child_groups();
  ::_exit(128 + signal);
}

}  // namespace

void keep_child_group(pid_t group) {
  if (group <= 0) return;
  for (std::atomic<pid_t>& place : kept_groups) {
    pid_t free = 0;
    if (place.compare_exchange_strong(free, group)) return;
  }
}

void forget_child_group(pid_t group) {
  if (group <= 0) return;
  for (std::atomic<pid_t>& place : kept_groups) {
    pid_t kept = group;
    if (place.compare_exchange_strong(kept, 0)) return;
  }
}

void kill_child_groups() {
  const int saved_errno = errno;
  for (const std::atomic<pid_t>& place : kept_groups) {
    // A group's id names no other group while a member of it lives: the
    // run that keeps it relies on the same when it ends the group after
    // reaping its leader.
    if (const pid_t group = place.load(); group > 0) (void)::kill(-group, SIGKILL);
  }
  errno = saved_errno;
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
