#pragma once

// The rules that decide whether a removal may touch a path at all. They run
// while a scan decides what to offer, and again when the user plans or
// carries out a removal, so what the page shows as removable and what is
// finally done are judged alike.
//
// Every comparison works component by component and keeps letter case, as
// the file system does: /home/Ann is another folder than /home/ann.
// Messages name the path exactly as the caller gave it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "records/item.h"
#include "records/removal.h"

namespace velorin {

struct RemovalGuard {
  // The home folder and the harness folder: canonical, else lexically
  // normalised.
  std::filesystem::path home;
  std::filesystem::path repo;
  // Folders never removed themselves nor together with a folder holding
  // them, in this order: home; home/.agents/skills; for each agent home its
  // skills, agents, extensions, hooks and rules folders, then the agent home;
  // then the caller's further roots (the project roots). The order decides
  // which root a refusal names.
  std::vector<std::filesystem::path> roots;
};

// Builds the guard for one scan or one removal request.
RemovalGuard new_removal_guard(const std::filesystem::path& home,
                               const std::filesystem::path& harness_path,
                               const std::vector<std::filesystem::path>& project_roots,
                               const std::vector<std::filesystem::path>& agent_homes);

// For a file a removal edits in place: the canonical path of the file (so an
// edit goes to the real file a link leads to), or the message.
Result<std::filesystem::path, std::string> check_edit_target(const RemovalGuard& guard,
                                                             const std::filesystem::path& path);

// For an entry a removal moves to the Trash: the entry's path with its
// folder canonicalised and its own name kept (a link is judged as the link,
// not as its target), or the message.
Result<std::filesystem::path, std::string> check_trash_target(const RemovalGuard& guard,
                                                              const std::filesystem::path& path);

// The rule both checks share: `path` must lie strictly inside home and
// neither inside the harness folder nor around it. `shown` names the path in
// the message.
Status<std::string> check_home_and_repo(const RemovalGuard& guard,
                                        const std::filesystem::path& path,
                                        const std::filesystem::path& shown);

// The first root, in list order, that lies inside `path` or is `path`.
std::optional<std::filesystem::path> find_protected_root(
    const std::vector<std::filesystem::path>& roots, const std::filesystem::path& path);

// Whether the removal's target passes its check.
bool removal_target_allowed(const RemovalGuard& guard, const Removal& removal);

// Who put an item in place, as the item's ownerLabel shows it: "Velorin",
// "this project", the third party's name, or "an unknown source".
std::string owner_label(Owner owner, const std::optional<std::string>& third_party_name);

}  // namespace velorin
