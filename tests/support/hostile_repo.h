#pragma once

// A repository that someone else configured to start programs of theirs
// whenever git reads it: every way git's configuration can name a program
// points at a small script that notes its own name in a marker file (and
// passes its input through, so that it also works as a filter). The
// repository has a populated submodule with a filter of its own, a linked
// worktree, a signed last commit, and files that git must read through the
// filters to tell whether they changed: one modified, others only touched.

#include <filesystem>
#include <string>
#include <vector>

namespace velorin::testing {

struct HostileRepo {
  std::filesystem::path repo;      // the checkout (canonical)
  std::filesystem::path worktree;  // its linked worktree (canonical)
  std::filesystem::path markers;   // holds a line per program that ran
  std::string head;                // the id of the last commit
  std::string subject;             // its subject
};

// Builds it under `folder` with the real git (HOME and the system's
// configuration kept out). A setup failure fails the calling test.
HostileRepo make_hostile_repo(const std::filesystem::path& folder);

// The names of the programs that ran so far, in order; empty when none did.
std::vector<std::string> programs_that_ran(const HostileRepo& repo);

// Reads the checkout with a plain git (the repository's own configuration
// obeyed) as the scan's commands do: status, then the last commit. Returns
// the porcelain status; the programs it starts note themselves.
std::string read_with_plain_git(const HostileRepo& repo);

}  // namespace velorin::testing
