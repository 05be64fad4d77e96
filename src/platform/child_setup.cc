#include "platform/child_setup.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "platform/child_groups.h"
#include "platform/own_environment.h"

extern char** environ;

namespace velorin {

Status<int> make_pipe(unique_fd& read_end, unique_fd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Err{errno};
  read_end = unique_fd(fds[0]);
  write_end = unique_fd(fds[1]);
  for (unique_fd* end : {&read_end, &write_end}) {
    if (end->get() > STDERR_FILENO) continue;
    int moved = fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return Err{errno};
    *end = unique_fd(moved);
  }
  return {};
}

std::vector<std::string> child_environment(const EnvPairs& pairs,
                                           const std::function<bool(std::string_view)>& drop) {
  const std::vector<std::string> own = own_environment_variables();
  const std::unordered_set<std::string_view> own_names(own.begin(), own.end());
  std::vector<std::string> entries;
  // Where each name's first entry is, and whether an entry is dropped: a
  // pair replaces its name's first entry and drops any later one of the
  // same name, which this process's environment may hold. Looked up by
  // name so that the work grows with the number of entries and pairs, not
  // with their product (a repository may name tens of thousands).
  std::unordered_map<std::string, std::size_t> first_of;
  std::vector<bool> dropped;
  std::vector<std::size_t> repeats;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (drop && drop(name)) continue;
    std::string kept(text);
    if (own_names.contains(name)) {
      // The user's own value, where the program replaced one.
      auto user_value = user_environment_value(std::string(name));
      if (!user_value) continue;
      kept = std::string(name) + "=" + *user_value;
    }
    if (!first_of.try_emplace(std::string(name), entries.size()).second) {
      repeats.push_back(entries.size());
    }
    entries.push_back(std::move(kept));
    dropped.push_back(false);
  }
  std::unordered_set<std::string> named;
  for (const auto& [name, value] : pairs) {
    std::string entry = name + "=" + value;
    const auto [at, added] = first_of.try_emplace(name, entries.size());
    if (added) {
      entries.push_back(std::move(entry));
      dropped.push_back(false);
    } else {
      entries[at->second] = std::move(entry);
      named.insert(name);
    }
  }
  for (const std::size_t repeat : repeats) {
    const std::string_view text = entries[repeat];
    if (named.contains(std::string(text.substr(0, text.find('='))))) dropped[repeat] = true;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (dropped[i]) continue;
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.resize(kept);
  return entries;
}

std::vector<char*> exec_pointers(const std::vector<std::string>& entries) {
  std::vector<char*> pointers;
  pointers.reserve(entries.size() + 1);
  for (const std::string& entry : entries) pointers.push_back(const_cast<char*>(entry.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

namespace {

// A start under resource limits, with a parent-death signal, as a child
// subreaper or in a kept group. posix_spawn sets none of them, and a
// resource limit set on the child after it started (prlimit) would race
// with its exec, as would keeping its group once it runs. So
// the child is started the way posix_spawn itself starts one: a clone that
// shares this process's memory, on a stack of its own, while the calling
// thread waits until it has called exec or given up (CLONE_VFORK), and
// never a plain fork, which would copy a large program's pages. Until exec
// the child calls only async-signal-safe functions, on data prepared here.
// A failure is left in the shared memory: the calling thread resumes only
// once the child has called exec or exited, so no pipe is needed to tell.
struct LimitedStart {
  const ChildSpawn* spawn;
  char* const* argv;
  char* const* envp;
  sigset_t defaults;
  std::optional<rlimit> data;
  std::optional<rlimit> stack;
  // This process, the child's parent.
  pid_t parent = 0;
  int error = 0;
};

// The clone's stack: what the signal resets, descriptor copies and exec
// need, with room to spare for a sanitizer's interceptors.
constexpr std::size_t kLimitedStack = 256 * 1024;

// Ends the child whose setup failed, leaving the reason for the parent.
[[noreturn, gnu::no_sanitize("address", "undefined")]] void give_up(LimitedStart& start) {
  start.error = errno != 0 ? errno : ECHILD;
  _exit(127);
}

// The child's side, from the clone to exec. It runs with every signal
// blocked; before the mask is lifted, every handler this process installed
// goes back to the default action, since a handler running here would run
// on this process's memory.
[[gnu::no_sanitize("address", "undefined")]] int limited_child(void* argument) {
  LimitedStart& start = *static_cast<LimitedStart*>(argument);
  const ChildSpawn& spawn = *start.spawn;
  if (spawn.terminal_session && setsid() < 0) give_up(start);
  if ((spawn.own_process_group || spawn.kept_group) && setpgid(0, 0) != 0) give_up(start);
  if (spawn.dies_with_thread) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) give_up(start);
    // This process may have ended between the clone and the line above.
    if (getppid() != start.parent) _exit(127);
  }
  if (spawn.kept_group && !keep_child_group(getpid())) {
    errno = ECANCELED;
    give_up(start);
  }
  if (spawn.adopts_orphans && prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) give_up(start);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (sigismember(&start.defaults, signal) != 1) {
      if (sigaction(signal, nullptr, &action) != 0) continue;
      if (action.sa_handler == SIG_IGN || action.sa_handler == SIG_DFL) continue;
      action = {};
    }
    action.sa_handler = SIG_DFL;
    (void)sigaction(signal, &action, nullptr);
  }
  for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
    const ChildStream& stream = spawn.streams[static_cast<std::size_t>(target)];
    int fd = stream.fd;
    if (stream.open_path != nullptr) {
      fd = open(stream.open_path, stream.open_flags);
      if (fd < 0) give_up(start);
    }
    if (fd == target) {
      // Already in place: only its close-on-exec flag would lose it.
      if (fcntl(fd, F_SETFD, 0) != 0) give_up(start);
      continue;
    }
    if (dup2(fd, target) < 0) give_up(start);
    if (stream.open_path != nullptr) (void)close(fd);
  }
  if (spawn.cwd && chdir(spawn.cwd->c_str()) != 0) give_up(start);
  if (spawn.terminal_session && close_range(STDERR_FILENO + 1, ~0U, 0) != 0) give_up(start);
  if (start.data && setrlimit(RLIMIT_DATA, &*start.data) != 0) give_up(start);
  if (start.stack && setrlimit(RLIMIT_STACK, &*start.stack) != 0) give_up(start);
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  if (sigprocmask(SIG_SETMASK, &empty_mask, nullptr) != 0) give_up(start);
  execve(spawn.path.c_str(), start.argv, start.envp);
  give_up(start);
}

Result<pid_t, int> start_limited_child(const ChildSpawn& spawn, char* const* argv,
                                       char* const* envp) {
  LimitedStart start{&spawn, argv, envp, {}, {}, {}, getpid()};
  sigemptyset(&start.defaults);
  if (spawn.terminal_session) {
    sigfillset(&start.defaults);
  } else {
    sigaddset(&start.defaults, SIGPIPE);
  }
  // Never above this process's own hard limit, which only a privileged
  // process could raise.
  if (spawn.data_limit) {
    rlimit own{};
    if (getrlimit(RLIMIT_DATA, &own) != 0) return Err{errno};
    const rlim_t bound = std::min<rlim_t>(static_cast<rlim_t>(*spawn.data_limit), own.rlim_max);
    start.data = rlimit{bound, bound};
  }
  // Only the soft limit: the hard one stays the user's, and the child's
  // threads take their stack size from the soft one.
  if (spawn.stack_limit) {
    rlimit own{};
    if (getrlimit(RLIMIT_STACK, &own) != 0) return Err{errno};
    start.stack = rlimit{std::min<rlim_t>(static_cast<rlim_t>(*spawn.stack_limit), own.rlim_max),
                         own.rlim_max};
  }

  void* stack = mmap(nullptr, kLimitedStack, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return Err{errno};
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = clone(limited_child, static_cast<char*>(stack) + kLimitedStack,
                          CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int clone_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  munmap(stack, kLimitedStack);
  if (pid < 0) return Err{clone_error};
  if (start.error != 0) {
    // The child has exited already: it only ever gives up by exiting.
    if (spawn.kept_group) {
      (void)end_child_group_and_reap(pid);
    } else {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    return Err{start.error};
  }
  return pid;
}

}  // namespace

Result<pid_t, int> start_child(const ChildSpawn& spawn) {
  std::vector<char*> argv;
  argv.reserve(spawn.args.size() + 2);
  argv.push_back(const_cast<char*>(spawn.argv0.c_str()));
  for (const std::string& arg : spawn.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp = exec_pointers(spawn.environment);
  if (spawn.data_limit || spawn.stack_limit || spawn.dies_with_thread || spawn.adopts_orphans ||
      spawn.kept_group) {
    return start_limited_child(spawn, argv.data(), envp.data());
  }

  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return Err{rc};
  posix_spawnattr_t attributes;
  if (int rc = posix_spawnattr_init(&attributes); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return Err{rc};
  }
  // A terminal's new session is made before the file actions run, so opening
  // the terminal (without O_NOCTTY) makes it the controlling terminal.
  int rc = 0;
  for (int target = STDIN_FILENO; target <= STDERR_FILENO && rc == 0; ++target) {
    const ChildStream& stream = spawn.streams[static_cast<std::size_t>(target)];
    rc = stream.open_path != nullptr
             ? posix_spawn_file_actions_addopen(&actions, target, stream.open_path,
                                                stream.open_flags, 0)
             : posix_spawn_file_actions_adddup2(&actions, stream.fd, target);
  }
  if (rc == 0 && spawn.cwd) rc = posix_spawn_file_actions_addchdir_np(&actions, spawn.cwd->c_str());
  if (rc == 0 && spawn.terminal_session) {
    rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  }
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (spawn.terminal_session) {
    sigfillset(&defaults);
  } else {
    sigaddset(&defaults, SIGPIPE);
  }
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &empty_mask);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spawn.terminal_session) flags |= POSIX_SPAWN_SETSID;
  if (spawn.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attributes, 0);
  }
  if (rc == 0) rc = posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  if (rc == 0) {
    rc = posix_spawn(&pid, spawn.path.c_str(), &actions, &attributes, argv.data(), envp.data());
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Err{rc};
  return pid;
}

}  // namespace velorin
