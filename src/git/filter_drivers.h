#pragma once

// The filter drivers a repository configures (filter.<name>.clean, .smudge,
// .process) are programs of the repository's choosing that git starts when
// it reads file contents, for example to tell whether a touched file
// changed. Their names are the repository's own, so they cannot be switched
// off once for all: they are looked up in the repository's configuration
// and in that of every populated submodule (git status reads those too),
// and each key they set is given back the value the user's own
// configuration gives it, or an empty command, which git treats as none.
//
// Where git reads a repository and its work tree is asked of git itself,
// in every repository the look-up enters, since a repository's own files
// can move them (core.worktree, a .git file, a folder that is itself the
// repository). The submodules are taken from the work tree git names; where
// git puts a submodule's work tree or repository anywhere but where git
// status will look for them, the look-up cannot know which programs git
// would meet there, and git enters no submodule at all.
//
// Only what the repository configures (its config, its worktree config and
// the files they include) is switched off: a filter the user set up in the
// global or system configuration, such as a large-file pointer filter, keeps
// mapping touched files back to what was committed. A file then counts as
// changed exactly when git status, run by the user, counts it.
//
// The user's filter program reads the repository's configuration too, and a
// large-file tool runs programs that configuration names (its extensions)
// when it cleans a file. That tool reads the configuration as the lines of
// `git config --includes -l`, each split at its first "=", so the look-up
// judges it as the tool will read it: where a repository the look-up reads
// (its config, worktree config and the files they include, and its
// submodules') holds a value with a line feed, a key with "=" in it, or a
// key of that tool's section other than the few that name no program and
// move none of its writes, none of the user's filters runs for it: git then
// compares touched files as they are, and one the user's filter would map
// back to what was committed counts as changed.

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
  // required) the repository and its submodules set: the user's value for
  // that key, else an empty command (and "required" false); where they
  // could steer the user's filters, every such key of the user's too, all
  // with an empty command. git takes an
  // empty process as no filter at all, so where the repository sets the
  // process of a driver the user gives none, the user's clean and smudge of
  // that name do not run either. And, where the folder holds its own .git,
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
