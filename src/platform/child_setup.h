#pragma once

// What every child start of this layer shares: the pipes it is wired to, the
// environment it is given and the one spawn that starts it.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "platform/env_pairs.h"

namespace velorin {

// A pipe whose both ends are close-on-exec, so that children started at the
// same moment on other threads never inherit it. Both ends are kept above the
// standard descriptors so that wiring them to 0, 1 and 2 in the child cannot
// clobber one another, even when this process runs with a standard stream
// closed. Fails with errno.
Status<int> make_pipe(unique_fd& read_end, unique_fd& write_end);

// This process's environment, less the variables it set for itself
// (platform/own_environment.h) and those `drop` accepts, with the pairs
// applied in order.
std::vector<std::string> child_environment(const EnvPairs& pairs,
                                           const std::function<bool(std::string_view)>& drop = {});

// One of the child's standard descriptors: a copy of one of ours, or a file
// opened for it.
struct ChildStream {
  int fd = -1;
  const char* open_path = nullptr;
  int open_flags = 0;

  static ChildStream copy_of(int fd) { return {fd, nullptr, 0}; }
  static ChildStream opened(const char* path, int flags) { return {-1, path, flags}; }
};

// Everything one child start sets up; nothing else is. The child always
// starts with an empty signal mask and SIGPIPE at its default action, since
// this process ignores it and exec keeps ignored signals.
struct ChildSpawn {
  // The executable (not searched) and the argument vector's first entry.
  std::string path;
  std::string argv0;
  const std::vector<std::string>& args;
  // Whole "NAME=value" entries.
  const std::vector<std::string>& environment;
  // Standard input, output and error, set up in that order.
  std::array<ChildStream, 3> streams;
  // None: this process's folder.
  std::optional<std::string> cwd = std::nullopt;
  // A terminal's child: it leads a new session, every signal starts at its
  // default action and no descriptor but the standard three reaches it.
  bool terminal_session = false;
  bool own_process_group = false;
  // The child leads a group of its own that is kept
  // (platform/child_groups.h) from before it runs anything, so that every
  // way this process ends ends the group, whatever the child started in
  // it. The caller forgets the group before it reaps the child
  // (`end_child_group_and_reap`); a start that fails has done both itself.
  // A start once the program's end began fails with ECANCELED and runs
  // nothing.
  bool kept_group = false;
  // A bound in bytes on the memory the child allocates (RLIMIT_DATA: its
  // heap and private writable mappings, not the files it maps read-only);
  // none: the child inherits this process's bound.
  std::optional<std::uint64_t> data_limit = std::nullopt;
  // The child's soft stack limit in bytes (RLIMIT_STACK), never above this
  // process's hard limit: the stack size of the child's threads too. None:
  // the child inherits this process's limit.
  std::optional<std::uint64_t> stack_limit = std::nullopt;
  // The child is killed when the thread that started it ends, this
  // process's end included, however it ends (SIGKILL too): the kernel's
  // parent-death signal, which is tied to that thread, so the thread must
  // wait for the child. One whose start finds this process gone already
  // does not run.
  bool dies_with_thread = false;
  // The child adopts its orphaned descendants (the kernel's child
  // subreaper, which exec keeps): a process whose parent ended stays the
  // child's descendant instead of going to init, so that following the
  // child's descendants finds it even once it has left the child's session.
  bool adopts_orphans = false;
};

// `entries` as the null-terminated list of pointers exec takes (an
// environment or arguments); valid while `entries` lives, unchanged.
std::vector<char*> exec_pointers(const std::vector<std::string>& entries);

// Starts the child; fails with the spawn's error number.
Result<pid_t, int> start_child(const ChildSpawn& spawn);

}  // namespace velorin
