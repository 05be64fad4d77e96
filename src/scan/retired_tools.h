#pragma once

// Folders that coding agents other than Claude Code, Codex and OMP leave in
// the home folder. Each one found becomes a ForeignTool with the harness
// files it still holds (instructions, rules, skills, hooks, MCP settings) and
// a retiredTool finding that offers to move the folder to the Trash.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/project.h"
#include "scan/entry_limits.h"
#include "scan/findings.h"

namespace velorin {

// A known agent tool folder: the folder relative to the home folder and the
// tool's display name.
struct RetiredTool {
  std::string_view folder;
  std::string_view name;
};

// The known tool folders, in the order they are examined.
extern const std::array<RetiredTool, 31> retired_tool_table;

// Home dot-folders that are never taken for another tool's leftovers,
// besides the folders of the table.
extern const std::array<std::string_view, 8> never_foreign_folders;

// A folder to examine: its text relative to the home folder (as in the
// table, or the folder's own name when it was discovered), the display name
// and the absolute path.
struct RetiredCandidate {
  std::string folder;
  std::string name;
  std::filesystem::path path;
};

struct RetiredTools {
  std::vector<ForeignTool> tools;  // one per candidate, in candidate order
  FindingList findings;
};

// The table's folders that exist (links followed), then every other
// dot-folder of the home folder that holds harness content at any depth,
// sorted. Never fails: problems become findings. With
// `withhold_hidden_hashes` the retiredTool findings, which no Snapshot
// shows, are not fingerprinted (FindingList::withhold_hidden_hashes). Each
// folder is listed up to its first kSourceEntryCount names and each walk
// looks at 65,536 entries at most; the harness files kept take from
// `budget`, the scan's limit on entries, when given.
RetiredTools find_retired_tools(const std::filesystem::path& home,
                                bool withhold_hidden_hashes = false,
                                ScanEntryBudget* budget = nullptr);

// The ForeignTool of one candidate and its finding, recorded into `findings`:
// the folder is walked to depth 3 for its latest change and harness files.
// The harness files are kept in path order as far as the candidate's own
// limit and `budget` admit; where the walk or the limits left some out, the
// tool gets a scanError finding saying how many it shows.
ForeignTool examine_retired_candidate(const RetiredCandidate& candidate,
                                      const std::filesystem::path& home, FindingList& findings,
                                      ScanEntryBudget* budget = nullptr);

// An entry met by a walk: its name as stored, how deep below the walk's
// start it lies (0 for the start itself) and whether it is a folder.
struct WalkEntry {
  std::string_view name;
  std::size_t depth = 0;
  bool folder = false;
};

// True for a folder below the walk's start named exactly ".git", ".venv",
// "cache", "target" or "node_modules": dependencies and build output, never
// entered.
bool skipped_walk_folder(const WalkEntry& entry);

// "~/{}" for each text.
std::vector<std::string> leftover_labels(const std::vector<std::string>& texts);

}  // namespace velorin
