#pragma once

// git runs as a short child process, and always in the same frame: empty
// standard input, captured output, a 20-second time-out that ends the
// process group git leads with every git it started, a bound on the
// memory it allocates, a fixed stack limit, and an environment that keeps a
// scanned repository from steering the run. Inherited GIT_* variables (GIT_DIR, GIT_WORK_TREE,
// GIT_INDEX_FILE, GIT_CONFIG_* and the rest) are not passed on, so git
// reads the folder it is pointed at and nothing else; LC_ALL=C makes its
// output parse the same in every locale; GIT_OPTIONAL_LOCKS=0 keeps it from
// writing the index of a repository it only reads; GIT_TERMINAL_PROMPT=0
// keeps it from waiting for a password.
//
// A scanned repository is someone else's, and its configuration may name
// programs for git to start. The frame switches off each way it could reach
// one in the commands run here: no file system monitor, no hooks, no pager,
// no signature check in the log (which would start the configured gpg), and
// no transport at all (GIT_ALLOW_PROTOCOL empty, no lazy fetch of a partial
// clone), so ssh commands, askpass and credential helpers are never reached.
// Filter drivers, the repository's and the user's alike, are named by
// configuration, so the commands that read file contents also switch those
// off by name (filter_drivers.h).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "git/git_budget.h"
#include "platform/proc.h"

namespace velorin {

// The time-out of a git run outside a folder's reading, which has its
// budget instead (git_budget.h).
inline constexpr std::chrono::seconds kGitTimeout{20};

// The memory each git child may allocate (RLIMIT_DATA): what a hostile
// reference, index or pack makes it read into memory ends there, and git
// fails as on a machine without more. It counts the heap, private
// writable mappings and the stacks of git's threads (git status starts up
// to 20 for a large index, each with the stack limit's size, held at 8 MiB
// below), not the pack and index files git maps read-only, so a
// repository's size on disk does not count. git status on a checkout of
// 300,000 files needs under 224 MiB of it, 160 of which are those stacks;
// half a GiB leaves room for millions of files, and is what a hostile
// repository can cost at most per git child.
inline constexpr std::uint64_t kGitDataLimit = 512ull << 20;

// The stack limit each git child runs with, whatever the user's own: git's
// threads get stacks of its size, and they count against the bound above.
// Twenty threads of a stack limit the user raised to 64 MiB would take more
// than all of it, and git status would fail on an honest checkout of a few
// thousand files; 8 MiB is the usual default, and git needs no more.
inline constexpr std::uint64_t kGitStackLimit = 8ull << 20;

// The stack limit of a git child under the memory bound `data_limit`:
// kGitStackLimit under the usual bound, a 32nd of a smaller one, so that
// git status's twenty thread stacks leave the heap room. Under 64 MiB, with
// 2 MiB stacks, git status still reads a checkout of 100,000 files; with
// 8 MiB stacks it fails from a few thousand on.
constexpr std::uint64_t git_stack_limit(std::uint64_t data_limit) {
  return data_limit / 32 < kGitStackLimit ? data_limit / 32 : kGitStackLimit;
}

// Standard output handed on as it arrives, in pieces cut anywhere, instead of
// kept (RunOptions::on_stdout).
using GitOutputSink = std::function<void(std::string_view bytes)>;

// The git program for the operations that look for it themselves: the tool
// search from the user's home folder; none without a home folder or git.
std::optional<std::filesystem::path> find_git();

// Runs `git` in `folder` with `args` in the frame above, plus `config`
// (GIT_CONFIG_COUNT pairs, which outrank every configuration file and reach
// the git processes started for submodules), under the limits above.
// The outputs keep git's bytes as they are (paths need not be UTF-8); an
// exit status other than 0 is no error here. Fails only when git could not
// run or did not finish within `timeout`, with the runner's error. With
// `on_stdout`, standard output goes there and is not kept.
Result<RunOutput, RunError> start_git(const std::filesystem::path& git,
                                      const std::filesystem::path& folder,
                                      const std::vector<std::string>& args,
                                      const EnvPairs& config = {},
                                      std::chrono::milliseconds timeout = kGitTimeout,
                                      const GitOutputSink& on_stdout = {},
                                      std::uint64_t data_limit = kGitDataLimit);

// `start_git` with what is left of `budget` as its time-out, and the
// budget's memory bound where it has one; once no time is left, fails as
// timed out without starting git.
Result<RunOutput, RunError> start_git_within(const GitBudget& budget,
                                             const std::filesystem::path& git,
                                             const std::filesystem::path& folder,
                                             const std::vector<std::string>& args,
                                             const EnvPairs& config = {},
                                             const GitOutputSink& on_stdout = {});

// `start_git` whose failure to run reads "Velorin could not run Git: {}".
Result<RunOutput, std::string> run_git(const std::filesystem::path& git,
                                       const std::filesystem::path& folder,
                                       const std::vector<std::string>& args,
                                       const EnvPairs& config = {});

// git's standard output (its bytes as they are) when it exits with 0.
// Otherwise "Cannot run Git in {}: {}" when it could not run, or "Git could
// not read {}: {}" with its standard error trimmed.
Result<std::string, std::string> git_in(const std::filesystem::path& git,
                                        const std::filesystem::path& folder,
                                        const std::vector<std::string>& args);

}  // namespace velorin
