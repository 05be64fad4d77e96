#pragma once

// The names Codex knows its subagents by. Codex loads every .toml file of a
// home's agents folder as a role named by the `name` inside it, not by the
// file's name; of two files with one name it keeps only one, with a
// warning the user seldom sees.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace velorin {

// The `name` string of a Codex subagent file, or the file's name without
// its extension where it has no (or an empty) `name`. None when the file
// cannot be read or is not valid TOML: Codex loads no role from it. The
// file is read within the agents' file limit, its parse reserving from the
// process's parse memory.
std::optional<std::string> codex_subagent_name(const std::filesystem::path& file);

// Nothing when no two subagents share a name in `target` (a Codex home's
// agents folder) once the subagent files of `source` (the harness folder's
// codex/agents, as the wiring takes them) are linked there: neither two
// harness files nor a harness file and one of the user's own .toml files
// of `target`. The wiring's links into `source` are not the user's. The
// clash's message otherwise, naming both files and the name. Changes
// nothing.
Status<std::string> check_subagent_names(const std::filesystem::path& source,
                                         const std::filesystem::path& target);

}  // namespace velorin
