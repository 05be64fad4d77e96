#pragma once

// The git state the scan shows for a project folder and for the harness
// folder: branch, HEAD, upstream counts, changed entries, the last commit and
// the repository's other worktrees. Read with three git commands; nothing in
// the repository is changed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/project.h"

namespace velorin {

// The git state of one folder; stored in a project as its "git" record.
using GitState = ProjectGit;

// The most recent tag reachable from HEAD; none when there is none or git
// fails in any way.
std::optional<std::string> latest_git_tag(const std::filesystem::path& git,
                                          const std::filesystem::path& folder);

// Runs, in this order, "status --porcelain=v2 --branch", "log -1" with the
// hash, committer date and subject, and "worktree list --porcelain"; the
// first failure ends it with its error. A repository without commits has no
// last commit and is no error.
Result<GitState, std::string> git_folder_state(const std::filesystem::path& git,
                                               const std::filesystem::path& folder);

// The parts of the state each command's output gives, for output already
// read. Lines end at line feeds (a carriage return before one is dropped,
// a last line without one counts).

// Branch, head, upstream, ahead, behind and dirty from the porcelain v2
// status with branch headers.
GitState read_git_status(std::string_view output);

// The last commit from "%H%x1f%cI%x1f%s": split at the first two U+001F
// after the line ends are removed; none with fewer than three parts.
std::optional<LastCommit> read_last_commit(std::string_view output);

// The worktree paths of "worktree list --porcelain", less the one that is
// `folder` itself (compared ignoring case).
std::vector<std::string> other_worktree_paths(std::string_view output,
                                              const std::filesystem::path& folder);

}  // namespace velorin
