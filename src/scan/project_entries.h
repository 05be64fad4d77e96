#pragma once

// The entry folders the agents load inside a project: skills, subagents
// and OMP's extensions and hook scripts. One item per entry; one finding per
// folder telling what is loaded there; and the findings that point out
// trouble: a broken link, a skill some agent cannot see because it sits in a
// folder that agent does not read, and a project skill or subagent named
// like a global one.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/folder_listing.h"
#include "records/host.h"
#include "records/item.h"
#include "scan/project_inspection_state.h"

namespace velorin {

// The folder's first entries (sorted by name, hidden ones left out), as
// many as one folder can add; an empty list for a missing folder, and for
// one that cannot be listed after its scanError finding.
FolderEntries list_project_folder(ProjectInspection& inspection,
                                  const std::filesystem::path& folder);

// Makes the entry's item (project entries never offer a removal) and gives
// its position; a dangling link also gets its brokenLink finding. None,
// and nothing made, when `entries` (the folder's count) does not admit it.
std::optional<std::size_t> add_project_entry_item(ProjectInspection& inspection,
                                                  const FolderEntry& entry, ItemKind kind,
                                                  std::string name,
                                                  const std::vector<Host>& visible_to,
                                                  SourceEntries& entries);

// The nameClash finding of a project skill or subagent named like a global
// one; `kind_word` is "skill" or "subagent".
void name_clash_finding(ProjectInspection& inspection, const FolderEntry& entry,
                        std::size_t position, std::string_view kind_word);

// .claude/skills, .agents/skills, .codex/skills and .omp/skills, with the
// blind spots and name clashes across them.
void check_project_skills(ProjectInspection& inspection);

// .claude/agents (*.md), .codex/agents (*.toml) and .omp/agents (any entry).
void check_project_subagents(ProjectInspection& inspection);

// .omp/extensions and .omp/hooks: code OMP loads in the project.
void check_project_omp_folders(ProjectInspection& inspection);

}  // namespace velorin
