#pragma once

// The working state of one inspection of the agents' folders and the helpers
// its checks share: the folders' own walk (scan/hosts.h), the hooks, MCP
// servers and settings checks (scan/host_files.h) and the project inspection.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "harness/entry_description.h"
#include "records/host.h"
#include "records/item.h"
#include "scan/entry_limits.h"
#include "scan/findings.h"

namespace velorin {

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
  // The whole scan's limit on entries; none: only each file's own.
  ScanEntryBudget* entry_budget = nullptr;
  // The scan's descriptions read so far; none: each is read anew.
  DescriptionMemo* descriptions = nullptr;
};

// The scanError finding for a file or folder that could not be read.
void could_not_read(HostScan& scan, std::optional<Host> agent, const std::filesystem::path& path,
                    std::string_view what, std::string_view error);

// The scanError finding of a file or folder whose entries were not all
// admitted (`could_not_read` with the refusal's text); nothing when all were.
void report_left_out_entries(HostScan& scan, const SourceEntries& entries,
                             std::optional<Host> agent, const std::filesystem::path& path,
                             std::string_view what);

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

}  // namespace velorin
