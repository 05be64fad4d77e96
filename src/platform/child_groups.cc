#include "platform/child_groups.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <vector>

#include "base/os_error.h"
#include "base/unique_fd.h"
#include "platform/child_keeper_protocol.h"
#include "platform/child_setup.h"
#include "platform/installation.h"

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
void tell_keeper(KeeperMessage message) {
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

void keep_child_group(pid_t group) {
  if (group <= 0) return;
  for (std::atomic<pid_t>& place : kept_groups) {
    pid_t free = 0;
    if (place.compare_exchange_strong(free, group)) {
      tell_keeper(group);
      break;
    }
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
    if (place.compare_exchange_strong(kept, 0)) {
      tell_keeper(-group);
      break;
    }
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
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A signal ignored from the start stays so (nohup, a background job of
    // a shell without job control).
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    (void)sigaction(signal, &action, nullptr);
  }
}

Status<std::string> start_child_keeper() {
  auto executable = own_executable();
  if (!executable) return Err{"cannot find the child keeper: " + executable.error()};
  return start_child_keeper(executable->parent_path() / kChildKeeperFile);
}

Status<std::string> start_child_keeper(const std::filesystem::path& program) {
  if (keeper_pipe.load() >= 0) return {};
  const auto failed = [&](int error) -> Status<std::string> {
    return Err{"cannot start the child keeper " + program.string() + ": " + os_error_text(error)};
  };
  unique_fd read_end;
  unique_fd write_end;
  if (auto made = make_pipe(read_end, write_end); !made) return failed(made.error());
  // Its own group, so that a kill of this program's group spares it, and
  // the root folder, so that it holds no folder of the program's.
  const std::vector<std::string> args;
  const std::vector<std::string> environment = child_environment({});
  auto started = start_child(ChildSpawn{
      .path = program.string(),
      .argv0 = program.string(),
      .args = args,
      .environment = environment,
      .streams = {ChildStream::copy_of(read_end.get()), ChildStream::opened("/dev/null", O_WRONLY),
                  ChildStream::opened("/dev/null", O_WRONLY)},
      .cwd = "/",
      .own_process_group = true,
  });
  if (!started) return failed(started.error());
  // The keeper is never waited for: it ends after this process, once the
  // pipe's one writer is gone.
  keeper_pipe.store(write_end.release());
  return {};
}

}  // namespace velorin
