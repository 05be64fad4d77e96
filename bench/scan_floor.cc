// The floor of the scan benchmark (bench/scan_bench.py): what any scan of
// the home must at least do, as one process, timed exactly as the program
// is. One `find` over the home, then the git commands the scan runs for
// every repository and worktree, through the program's own git runner (so
// with its options and environment), 8 at a time.
//
//   scan-floor GIT HOME LIST
//
// LIST is a file with one repository or worktree path per line.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "git/git_state.h"
#include "scan/worker_pool.h"

extern char** environ;

namespace {

// `find HOME` with its listing thrown away, as a shell would run it.
bool run_find(const std::string& home) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"find", home.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: scan-floor GIT HOME LIST\n");
    return 2;
  }
  const std::filesystem::path git = argv[1];
  if (!run_find(argv[2])) {
    std::fprintf(stderr, "scan-floor: find failed\n");
    return 1;
  }
  std::vector<std::filesystem::path> repos;
  std::ifstream list(argv[3]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) repos.emplace_back(line);
  }
  std::vector<char> failed(repos.size(), 0);
  velorin::WorkerPool pool(repos.size(), 8, [&](std::size_t i) {
    failed[i] = velorin::git_folder_state(git, repos[i]).ok() ? 0 : 1;
  });
  pool.finish(/*help=*/false);
  for (std::size_t i = 0; i < repos.size(); ++i) {
    if (failed[i]) {
      std::fprintf(stderr, "scan-floor: git failed in %s\n", repos[i].c_str());
      return 1;
    }
  }
  return 0;
}
