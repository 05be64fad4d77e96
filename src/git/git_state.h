#pragma once

// The git state the scan shows for a project folder and for the harness
// folder: branch, HEAD, upstream counts, changed entries, the last commit and
// the repository's other worktrees. Read with three git commands; nothing in
// the repository is changed.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "git/git_budget.h"
#include "git/large_file_pointers.h"
#include "records/project.h"

namespace velorin {

// The git state of one folder; stored in a project as its "git" record.
using GitState = ProjectGit;

// The most recent tag reachable from HEAD; none when there is none or git
// fails in any way, past `budget` included.
std::optional<std::string> latest_git_tag(const std::filesystem::path& git,
                                          const std::filesystem::path& folder,
                                          const GitBudget& budget = GitBudget());

// Runs, in this order, "status --porcelain=v2 --branch", "log -1" with the
// hash, committer date and subject, and "worktree list --porcelain"; the
// first failure ends it with its error. A repository without commits has no
// last commit and is no error. git runs no filter (filter_drivers.h); a
// touched large file it calls modified is looked at again, in submodules
// too (large_file_pointers.h). All of them, and the look-up before them,
// run within `budget`: past it, the state is the error "Git could not read
// the state of this folder.".
Result<GitState, std::string> git_folder_state(const std::filesystem::path& git,
                                               const std::filesystem::path& folder,
                                               const GitBudget& budget = GitBudget());

// The parts of the state each command's output gives, for output already
// read. Lines end at line feeds (a carriage return before one is dropped,
// a last line without one counts).

// Branch, head, upstream, ahead, behind and dirty from the porcelain v2
// status with branch headers; none when they cannot be told (see
// GitStatusReader).
std::optional<GitState> read_git_status(std::string_view output);

// The same, read as the output streams in, in pieces cut anywhere: every
// changed entry is counted, however many there are, and no more than one
// line of the output is kept, and of that at most kMaxStatusLine bytes
// (an entry's line counts whatever its length).
class GitStatusReader {
 public:
  static constexpr std::size_t kMaxStatusLine = 64 * 1024;

  // `keep_touched`: whether the entries counted that no filter may have
  // changed are kept for a second look (`touched`); only a repository with
  // a large-file filter needs them.
  explicit GitStatusReader(bool keep_touched = false) : keep_touched_(keep_touched) {}

  void add(std::string_view bytes);
  // The state once the output has ended; none when a branch header was
  // longer than the line kept, or there were more entries than the count
  // holds: never a smaller count.
  std::optional<GitState> finish();

  // The entries counted that git may have called changed only because no
  // filter ran, as many as kMaxTouchedEntries and kMaxTouchedPathBytes
  // allow (large_file_pointers.h); none unless they are kept.
  const std::vector<TouchedEntry>& touched() const { return touched_; }

 private:
  void end_line(bool at_line_feed);

  GitState state_;
  bool keep_touched_;
  std::vector<TouchedEntry> touched_;
  std::size_t touched_bytes_ = 0;
  std::string line_;
  bool cut_ = false;
  bool unreadable_ = false;
};

// The last commit from "%H%x1f%cI%x1f%s": split at the first two U+001F
// after the line ends are removed; none with fewer than three parts.
std::optional<LastCommit> read_last_commit(std::string_view output);

// The worktree paths of "worktree list --porcelain", less the one that is
// `folder` itself (compared ignoring case).
std::vector<std::string> other_worktree_paths(std::string_view output,
                                              const std::filesystem::path& folder);

}  // namespace velorin
