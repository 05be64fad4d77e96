#pragma once

// The filter drivers git would start when it reads file contents, for
// example to tell whether a touched file changed, are programs: those a
// repository names in its own configuration, and those of the user's and
// the system's configuration too (a large-file filter), since a filter
// reads the repository and can write into it while git status runs, and
// change what git reads next. None of them runs in the scan's git: every
// filter key (clean, smudge, process, required) set in a configuration git
// reads for the repository, or for any populated submodule git status
// enters, is given an empty command, and "required" false (blanked alone,
// a required filter makes git status fail). Their names are free to choose,
// so they are looked up in every such repository, the user's configuration
// read as git reads it for that repository (its conditional includes too).
// A touched file under a filter then counts as changed unless the git state
// can tell otherwise without the filter (large_file_pointers.h).
//
// Where git reads a repository and its work tree is asked of git itself,
// in every repository the look-up enters, since a repository's own files
// can move them (core.worktree, a .git file, a folder that is itself the
// repository). The submodules are taken from the work tree git names; where
// git puts a submodule's work tree or repository anywhere but where git
// status will look for them, the look-up cannot know which programs git
// would meet there, and git enters no submodule at all.

#include <filesystem>
#include <string>

#include "base/result.h"
#include "git/git_budget.h"
#include "platform/proc.h"

namespace velorin {

// What a git status in a folder is run with so that it starts no program the
// repository or its submodules configure.
struct FilterDriversOff {
  // GIT_CONFIG_COUNT pairs for every filter key (clean, smudge, process,
  // required) set for the repository and its submodules: an empty command,
  // and "required" false. And, where the folder holds its own .git,
  // GIT_CEILING_DIRECTORIES, so that git reads that repository or none,
  // never one above it.
  EnvPairs config;
  // Set when the look-up could not read every populated submodule git status
  // would enter (too deep, too many, past its time, one it could not read,
  // an index entry whose kind it could not tell, or a repository git reads
  // elsewhere than the look-up did): git must then not enter any of them.
  bool ignore_submodules = false;
};

// The look-up for `folder`, within what is left of the time its folder's
// git children share, however many submodules it holds. Fails with a
// message for the git state when the repository names more filter drivers
// than a child process can be given.
Result<FilterDriversOff, std::string> filter_drivers_switched_off(
    const std::filesystem::path& git, const std::filesystem::path& folder,
    const GitBudget& budget = GitBudget());

}  // namespace velorin
