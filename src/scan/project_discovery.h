#pragma once

// Finding the user's projects under the project roots: folders up to three
// levels below a root that hold a marker an agent or git leaves (".git",
// "AGENTS.md", "CLAUDE.md", ".agents", ".claude", ".codex", ".omp"). Only
// folder entries and metadata are read; no file is opened.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/project.h"
#include "scan/entry_limits.h"

namespace velorin {

// The steps the discovery takes over all roots: a few hundred projects
// with their folders three levels down take a few hundred thousand.
inline constexpr std::size_t kDiscoveryWalkSteps = 1u << 20;
// What the names of one folder's subfolders may take while the walk goes
// through them (platform/folder_listing.h): some 130,000 short names, and
// three levels held at once stay far within a scan's memory.
inline constexpr std::size_t kDiscoveryFolderBytes = 4u << 20;

// One project folder found under a root.
struct ProjectCandidate {
  std::string id;                        // the path below the root, "/"-separated
  std::string name;                      // the folder's own name, invalid UTF-8 replaced
  std::filesystem::path path;            // the root as given joined with the walked names
  std::filesystem::path root;            // the root as given
  std::optional<std::string> parent_id;  // the nearest enclosing candidate of the same root
  ProjectKind kind = ProjectKind::Folder;
};

// A root or folder whose walk failed.
struct ProjectScanProblem {
  std::filesystem::path path;
  std::string message;
};

struct ProjectDiscovery {
  std::vector<ProjectCandidate> candidates;  // root by root, in walk order
  std::vector<ProjectScanProblem> problems;  // in the order they happened
};

// Walks each root in the order given. Folders are visited depth first in
// byte order of their names, a folder before its contents, from depth 1 to
// 3; symbolic links below the root are neither reported nor entered, and
// folders named "dist", "build", "target", "vendor", "node_modules" or
// starting with "." are skipped with everything in them. A folder reached
// twice (overlapping roots, a root that is a link) is reported once, under
// the first root that reaches it. Never fails as a whole.
//
// The projects found take from `budget`, the scan's limit on entries, when
// given, and may take no more than `limit` of it, and the whole walk over
// all roots takes at most `walk_steps` steps (a folder listed, a marker
// looked up): past either the walk stops, the first projects in walk order
// stay, each folder the walk stopped in is a problem saying through how
// many of its subfolders it looked, and so is every later root.
//
// Each folder is walked through its first subfolders whose names fit in
// `folder_bytes`: a folder holding more is a problem saying how many, and
// the walk goes on.
//
// `found`, when given, is called on the walking thread with each candidate
// as soon as it is met, with its place in the final list; its parent and
// the kind Nested are not known yet then (a repository's or worktree's kind
// is final).
using CandidateFound = std::function<void(std::size_t index, const ProjectCandidate& candidate)>;
ProjectDiscovery find_projects(const std::vector<std::filesystem::path>& roots,
                               const CandidateFound& found = {}, ScanEntryBudget* budget = nullptr,
                               std::size_t limit = kScanProjectLimit,
                               std::size_t walk_steps = kDiscoveryWalkSteps,
                               std::size_t folder_bytes = kDiscoveryFolderBytes);

// What a project's record weighs against the scan's limit on entries.
std::size_t project_weight(const ProjectCandidate& candidate);

}  // namespace velorin
