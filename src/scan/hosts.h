#pragma once

// The inspection of the agents' own folders (~/.claude, the Codex homes,
// ~/.omp/agent and the shared ~/.agents/skills): what each agent loads
// becomes items, and what the user should look at becomes findings. It only
// reads the disk.
//
// The helpers below are shared with the hooks, MCP servers and settings
// checks (scan/host_files.h) and the project inspection.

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

namespace velorin {

struct FolderEntry;

// Who an entry, a hook or an MCP server comes from. The scan fills these
// from its owner classifier; tests give fixed answers.
struct OwnerRules {
  // A host entry by its name and its link (none when it is no link).
  std::function<ItemOwner(std::string_view name, const std::optional<LinkInfo>& link)> entry;
  // A hook or an MCP server by its event or server name and its command text.
  std::function<ItemOwner(std::string_view name, std::string_view command)> command;
};

// The working state of one inspection, handed to every check. A check
// refers to an item by its position in `items`.
struct HostScan {
  FindingList findings;
  std::vector<Item> items;
  std::filesystem::path home;
  OwnerRules owners;
};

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
// fingerprinted (FindingList::withhold_hidden_hashes).
HostInspection inspect_hosts(const std::filesystem::path& home,
                             const std::vector<std::filesystem::path>& codex_homes,
                             OwnerRules owners, bool withhold_hidden_hashes = false);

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

// The scanError finding for a file or folder that could not be read.
void could_not_read(HostScan& scan, std::optional<Host> agent, const std::filesystem::path& path,
                    std::string_view what, std::string_view error);

// Records the finding and links the id that stands for it to the items at
// the given positions.
void add_item_finding(HostScan& scan, PendingFinding pending,
                      const std::vector<std::size_t>& positions);


// "~/" and the path relative to home; a path outside home (or one whose
// relative text holds ":") as it stands.
std::string home_relative_text(const std::filesystem::path& home,
                               const std::filesystem::path& path);

// The text with its first character upper-cased by the full Unicode
// mapping ("ß" gives "SS"); the rest unchanged.
std::string capitalize_first(std::string_view text);

// "• a\n• b".
std::string bullet_list(const std::vector<std::string>& texts);

// "skill", "MCP server", ... for an item kind, translated.
std::string kind_noun(ItemKind kind);

}  // namespace velorin
