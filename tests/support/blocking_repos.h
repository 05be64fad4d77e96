#pragma once

// Repositories whose `git status` never finishes on its own: their
// .gitignore is a FIFO nobody writes to, which git opens for reading and
// waits on. For the ways a program can end while its gits wait there.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/proc.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace velorin::testing {

// Makes `count` such repositories in `root` (made first); a failure fails
// the calling test.
inline void make_blocking_repos(const std::filesystem::path& root, int count) {
  for (int i = 1; i <= count; ++i) {
    const std::filesystem::path repo = root / ("blocked-" + std::to_string(i));
    std::filesystem::create_directories(repo);
    auto init = run_with_timeout("git", {"init", "-q", repo.string()}, std::nullopt,
                                 {{"GIT_CONFIG_NOSYSTEM", "1"}}, std::chrono::seconds(60));
    EXPECT_TRUE(init.ok() && init->code == 0);
    make_fifo(repo / ".gitignore");
  }
}

// The gits running `git status` with a working folder inside `root`.
inline std::vector<pid_t> status_gits_in(const std::filesystem::path& root) {
  std::vector<pid_t> found;
  for (const pid_t pid : processes_working_in(root)) {
    std::string args;
    try {
      args = read_file(std::filesystem::path("/proc") / std::to_string(pid) / "cmdline");
    } catch (...) {
      continue;  // gone meanwhile
    }
    if (args.find(std::string("\0status\0", 8)) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// Kills whatever still runs in `root`: a process left behind is the test's
// to end before its folder goes.
inline void kill_processes_in(const std::filesystem::path& root) {
  for (const pid_t pid : processes_working_in(root)) (void)::kill(pid, SIGKILL);
}

}  // namespace velorin::testing
