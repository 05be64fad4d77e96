#pragma once

// The worktrees of a linked repository, and the folders a space's sessions
// may run in: the space's own folder, or a worktree root of its repository
// that git still knows and would not prune. Every answer is computed afresh
// from git at the time of the call.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/project.h"

namespace velorin {

// The worktrees in the NUL-separated output of "worktree list --porcelain
// -z", in git's order. The first one is the main worktree; a bare or
// prunable one is not available. An attribute before any "worktree " field,
// or a "worktree " field inside a record, is "Git returned an invalid
// worktree list"; no record at all is "Git returned no existing worktrees for
// this repository".
Result<std::vector<Worktree>, std::string> read_worktree_list(std::string_view output);

// The worktrees of the repository whose common git folder is `common_dir`.
// The folder's canonical path must be valid UTF-8.
Result<std::vector<Worktree>, std::string> list_worktrees(const std::filesystem::path& git,
                                                          const std::filesystem::path& common_dir);

// The canonical folder a session of a space may run in, for the folder the
// user asked for. A plain space (no common folder) runs only in its own
// folder; a repository's space runs in an available worktree root of that
// same repository. `git` is none when git could not be found.
Result<std::filesystem::path, std::string> session_folder(
    const std::optional<std::filesystem::path>& common_dir, const std::filesystem::path& space_path,
    const std::filesystem::path& requested, const std::optional<std::filesystem::path>& git);

// The same with git found by `find_git` (only looked for when needed).
Result<std::filesystem::path, std::string> session_folder(
    const std::optional<std::filesystem::path>& common_dir, const std::filesystem::path& space_path,
    const std::filesystem::path& requested);

// The worktrees of a space's repository, each available one checked again:
// it stays available only when it still opens as a checkout root of the
// same repository.
Result<std::vector<Worktree>, std::string> space_worktrees(
    const std::filesystem::path& common_dir, const std::optional<std::filesystem::path>& git);

// The same with git found by `find_git`.
Result<std::vector<Worktree>, std::string> space_worktrees(const std::filesystem::path& common_dir);

}  // namespace velorin
