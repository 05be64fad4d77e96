#pragma once

// What the agents load inside one project folder and what the project says
// about itself: its instruction files, the CLAUDE.md files Claude Code
// reads there, the devices line of AGENTS.md, whether Claude Code follows
// AGENTS.md, its skills, subagents, OMP extensions and hook scripts
// (scan/project_entries.h), its hooks, MCP servers and settings files
// (scan/project_configs.h), files of other agent tools, the git state and
// the version. The inspection only reads; every problem becomes a finding.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "git/git_budget.h"
#include "records/project.h"
#include "scan/findings.h"
#include "scan/project_discovery.h"
#include "scan/project_inspection_state.h"

namespace velorin {

struct InspectedProject {
  Project project;
  FindingList findings;
};

// The git state of a repository or worktree candidate, or the failure's
// text; none for a plain folder or when git is not found. Its git children
// run within `budget`, which all of the project's share.
using ProjectGitRead = std::optional<Result<ProjectGit, std::string>>;
ProjectGitRead read_project_git(const ProjectCandidate& candidate,
                                const std::optional<std::filesystem::path>& git,
                                const GitBudget& budget);

// What the scan reads of a candidate ahead of its inspection, on its git
// pool: the git state and, once that could be read, the version (whose
// last resort, the latest tag, is a git run too), all of their git
// children within one budget of `git_budget`, each with the memory bound
// `data_limit` (none: the usual one).
struct ProjectReadAhead {
  ProjectGitRead git;
  // Unset when the version was not read ahead.
  std::optional<std::optional<ProjectVersion>> version;
};
ProjectReadAhead read_project_ahead(const ProjectCandidate& candidate,
                                    const std::optional<std::filesystem::path>& git,
                                    std::chrono::milliseconds git_budget = kGitBudget,
                                    std::optional<std::uint64_t> data_limit = std::nullopt);

// The git state and the version are read here, within one git budget,
// unless the caller read them already (the scan reads them ahead, beside
// the hosts' inspection).
InspectedProject inspect_project(const ProjectCandidate& candidate, const ProjectScanInputs& inputs,
                                 std::optional<ProjectReadAhead> ahead = std::nullopt);

// The top-level "version" of folder/name when the file parses and the
// member is a string; none in every other case, a file too large to read or
// parse included. Only that member is kept while the file is read.
std::optional<std::string> json_version_field(const std::filesystem::path& folder,
                                              std::string_view name);

// The devices an AGENTS.md names: the rest of the first line starting with
// "Devices:" or "Dispositivos:" (after trimming), joined with the lines right
// after it up to an empty line or one starting with "#", "*", "-", ">" or
// "|". None without such a line.
std::optional<std::string> devices_line(std::string_view text);

// The CLAUDE.md files Claude Code loads in the folder, nearest first: from
// the folder up to the home folder (when the folder lies inside it) or to
// the file-system root.
std::vector<std::filesystem::path> claude_instruction_chain(const std::filesystem::path& folder,
                                                            const std::filesystem::path& home);

// The version from package.json, Cargo.toml, the two tauri.conf.json
// files or project.godot, the first that gives one. The git tag is asked
// only when `git` is given, within `budget`. A file that cannot be read or
// parsed, or is too large to, silently gives no version: the user has
// nothing to mend.
std::optional<ProjectVersion> project_version(const std::filesystem::path& folder,
                                              const std::optional<std::filesystem::path>& git,
                                              const GitBudget& budget = GitBudget());

}  // namespace velorin
