#pragma once

// Taking the wiring back out of the agents: the links into the harness
// folder (symbolic links, and hard links of its files) and the managed
// blocks. Both are found from the harness folder's path even after the
// folder was deleted. The Codex managed settings need the folder's
// templates and are taken back separately (`unmerge_codex_settings`).

#include <filesystem>
#include <span>
#include <vector>

#include "base/result.h"
#include "harness/harness_files.h"

namespace velorin {

// The harness folder as unwiring sees it: its canonical path when it
// resolves, else the path normalised lexically (a deleted folder).
std::filesystem::path unwiring_harness_path(const std::filesystem::path& harness);

// Each regular file of `folder`, in listing order, that is not a symbolic
// link and is the same file (device and file number) as the file of the
// same name in `source`.
std::vector<std::filesystem::path> find_hard_links(const std::filesystem::path& folder,
                                                   const std::filesystem::path& source);

// The links of `folder` into `source` (as `links_into` finds them), then
// its hard links of `source`'s files.
Result<std::vector<std::filesystem::path>, std::string> wired_links_in(
    const std::filesystem::path& folder, const std::filesystem::path& source);

// Removes the links of `folder` into `source`, symbolic ones first; one
// "removed Velorin link {}" change per link.
Status<std::string> unlink_folder_entries(WireContext& context, const std::filesystem::path& folder,
                                          const std::filesystem::path& source);

// Removes the links from ~/.agents/skills, ~/.claude/skills and each Codex
// home's agents folder, then the managed block from each personal
// instruction file that holds the start marker (the user's text stays,
// trimmed of CRs and LFs at its ends, with one final LF; a file left
// without text stays, empty). The changes, or the first failure's message;
// what was removed before it stays removed.
Result<std::vector<WiringChange>, std::string> unwire_harness(
    const std::filesystem::path& harness, const std::filesystem::path& home,
    std::span<const std::filesystem::path> codex_homes);

// Where the harness folder is wired in, without changing anything.
struct WiredPaths {
  std::vector<std::filesystem::path> links;
  std::vector<std::filesystem::path> instruction_files;  // holding the start marker
  bool operator==(const WiredPaths&) const = default;
};

Result<WiredPaths, std::string> wired_paths(const std::filesystem::path& harness,
                                            const std::filesystem::path& home,
                                            std::span<const std::filesystem::path> codex_homes);

}  // namespace velorin
