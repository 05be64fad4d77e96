#pragma once

// What a clean-up would touch: the program's blocks and links in the
// agents, the settings it merged into Codex, the agents' personal
// instruction files, the harness folder, start at login and the program's
// own data. Planning changes nothing.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/replies.h"
#include "records/settings.h"

namespace velorin {

// The six switches of a clean-up, named as the commands' arguments.
struct CleanupParts {
  bool harness = false;            // remove the wiring
  bool codex_settings = false;     // remove the settings merged into Codex
  bool instruction_files = false;  // move the personal instruction files to the Trash
  bool trash_folder = false;       // move the harness folder to the Trash
  bool registrations = false;      // turn off start at login
  bool app_data = false;           // delete the program's data and the Codex homes registry
};

// The program's own data for an identifier, in order, each once: its
// config, data and cache folders and its autostart entry. Empty for an
// empty identifier, so that no clean-up ever names a user folder itself.
std::vector<std::filesystem::path> app_data_paths(const std::filesystem::path& home,
                                                  std::string_view identifier);

// The registry folder of the Codex homes: home/.config/velorin.
std::filesystem::path codex_homes_registry_folder(const std::filesystem::path& home);

// The harness folder of the Settings, none when harnessPath is empty.
std::optional<std::filesystem::path> cleanup_harness(const std::filesystem::path& home,
                                                     const Settings& settings);

// The entries a clean-up with `parts` would touch, or the message of the
// first failing look-up (wired_paths, unmerge_codex_settings).
Result<std::vector<CleanupEntry>, std::string> build_cleanup_plan(
    const std::filesystem::path& home, const Settings& settings, std::string_view identifier,
    std::span<const std::filesystem::path> codex_homes, const CleanupParts& parts,
    bool start_at_login_on);

}  // namespace velorin
