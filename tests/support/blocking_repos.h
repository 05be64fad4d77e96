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

// Makes `count` repositories in `root` whose own `git status` goes on into a
// populated submodule (committed as a gitlink), where the git that status
// starts waits for good: the submodule's exclude file is a FIFO nobody
// writes to. The git a program starts is then the parent of the one that
// waits.
inline void make_blocking_submodule_repos(const std::filesystem::path& root, int count) {
  const EnvPairs env{{"GIT_CONFIG_NOSYSTEM", "1"}, {"HOME", root.string()}};
  const auto git = [&](const std::filesystem::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", folder.string(), "-c", "user.name=Test", "-c",
                               "user.email=test@example.invalid", "-c", "init.defaultBranch=main"});
    auto run = run_with_timeout("git", args, std::nullopt, env, std::chrono::seconds(60));
    EXPECT_TRUE(run.ok() && run->code == 0) << folder << " " << args.back();
  };
  for (int i = 1; i <= count; ++i) {
    const std::filesystem::path outer = root / ("outer-" + std::to_string(i));
    const std::filesystem::path sub = outer / "sub";
    std::filesystem::create_directories(sub);
    git(outer, {"init", "-q"});
    git(sub, {"init", "-q"});
    write_file(sub / "s.txt", "sub\n");
    git(sub, {"add", "-A"});
    git(sub, {"commit", "-q", "-m", "sub"});
    git(outer, {"-c", "advice.addEmbeddedRepo=false", "add", "-A"});
    git(outer, {"commit", "-q", "-m", "a submodule"});
    std::filesystem::create_directories(sub / ".git" / "info");
    std::filesystem::remove(sub / ".git" / "info" / "exclude");
    make_fifo(sub / ".git" / "info" / "exclude");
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

// Of those, the ones a git started (git's own children, such as the status
// of a submodule), not the program.
inline std::vector<pid_t> status_gits_of_gits_in(const std::filesystem::path& root) {
  std::vector<pid_t> found;
  for (const pid_t pid : status_gits_in(root)) {
    try {
      const std::string stat =
          read_file(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
      // The parent is the second field after the name's closing parenthesis.
      const pid_t parent = static_cast<pid_t>(std::stol(stat.substr(stat.rfind(')') + 4)));
      const std::string name =
          read_file(std::filesystem::path("/proc") / std::to_string(parent) / "comm");
      if (name == "git\n") found.push_back(pid);
    } catch (...) {
      continue;  // gone meanwhile
    }
  }
  return found;
}

// Kills whatever still runs in `root`: a process left behind is the test's
// to end before its folder goes.
inline void kill_processes_in(const std::filesystem::path& root) {
  for (const pid_t pid : processes_working_in(root)) (void)::kill(pid, SIGKILL);
}

}  // namespace velorin::testing
