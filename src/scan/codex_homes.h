#pragma once

// The Codex homes the program treats as agent homes: ~/.codex, the folder
// named by CODEX_HOME, and the folders the user lists in the registry
// ~/.config/velorin/codex-homes (one absolute path a line; blank lines and
// lines starting with "#" are ignored). The program only reads the registry.

#include <filesystem>
#include <vector>

#include "base/result.h"
#include "scan/findings.h"

namespace velorin {

// The registry's place below the home folder.
std::filesystem::path codex_homes_registry(const std::filesystem::path& home);

// The Codex homes in order, each folder once (the first listing of a folder
// stays, as it was written). Problems with the registry are recorded into
// `findings`; the function itself never fails.
std::vector<std::filesystem::path> discover_codex_homes(const std::filesystem::path& home,
                                                        FindingList& findings);

// The Codex homes for work that must not go ahead on a partial list (wiring,
// clean-up): the homes when the registry gave no problem, else the first
// problem as "{title}: {detail}".
Result<std::vector<std::filesystem::path>, std::string> codex_homes_or_error(
    const std::filesystem::path& home);

}  // namespace velorin
