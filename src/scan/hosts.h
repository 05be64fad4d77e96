#pragma once

// The inspection of the agents' own folders (~/.claude, the Codex homes,
// ~/.omp/agent and the shared ~/.agents/skills): what each agent loads
// becomes items, and what the user should look at becomes findings. It only
// reads the disk.
//
// The working state every check shares is in scan/host_scan.h.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "records/host.h"
#include "records/item.h"
#include "scan/findings.h"
#include "scan/host_scan.h"

namespace velorin {

struct FolderEntry;

// What the inspection found for one agent.
struct HostPresence {
  bool installed = false;
  std::vector<std::string> homes;  // path display texts
};

struct HostInspection {
  std::vector<Item> items;
  FindingList findings;
  std::array<HostPresence, 3> hosts;  // in host order: claude, codex, omp
};

// Walks the agents' folders in a fixed order; never fails. With
// `withhold_hidden_hashes` the findings that no Snapshot shows are not
// fingerprinted (FindingList::withhold_hidden_hashes). Each file and folder
// adds at most its limit of entries, and all of them together what is left
// of `entry_budget` (scan/entry_limits.h).
HostInspection inspect_hosts(const std::filesystem::path& home,
                             const std::vector<std::filesystem::path>& codex_homes,
                             OwnerRules owners, bool withhold_hidden_hashes = false,
                             ScanEntryBudget* entry_budget = nullptr,
                             DescriptionMemo* descriptions = nullptr);

// One personal instruction file, block by block.
void check_personal_instructions(HostScan& scan, const std::filesystem::path& path, Host agent,
                                 ItemKind kind);

// One folder of entries (skills, subagents, extensions, hook scripts).
// `finding_agent` is the agent the findings belong to (none for the shared
// skills folder); `extra` is a sentence added to the foreignEntry detail.
void check_entry_folder(HostScan& scan, const std::filesystem::path& folder, ItemKind kind,
                        const std::vector<Host>& visible, std::optional<Host> finding_agent,
                        std::optional<std::string> extra);

// Whether an entry of an entry folder counts: skills are folders (or broken
// links); a single agent's subagents are its own file type.
bool keep_folder_entry(ItemKind kind, const std::vector<Host>& visible, const FolderEntry& entry);

// The finding for an agent whose folder is missing.
void host_missing_finding(HostScan& scan, Host agent, const std::filesystem::path& folder);

// "skill", "MCP server", ... for an item kind, translated.
std::string kind_noun(ItemKind kind);

}  // namespace velorin
