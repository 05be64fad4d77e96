#pragma once

// The names Codex knows its subagents by. Codex loads every .toml file of a
// home's agents folder as a role named by the `name` inside it, not by the
// file's name; of two files with one name it keeps only one, with a
// warning the user seldom sees.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/toml.h"

namespace velorin {

// The `name` string of a Codex subagent file, or the file's name without
// its extension where it has no (or an empty) `name`. None when the file
// cannot be read or is not valid TOML: Codex loads no role from it. The
// file is read within the agents' file limit, its parse reserving from the
// process's parse memory.
std::optional<std::string> codex_subagent_name(const std::filesystem::path& file);

// The non-empty `name` string of a parsed Codex subagent file; none where
// Codex names it by its file.
std::optional<std::string> codex_name_inside(const toml::table& table);

// The name Codex knows a loadable subagent file by: the name inside it,
// else the file's name without its extension.
std::string codex_subagent_name_of(const std::optional<std::string>& inside,
                                   const std::filesystem::path& file);

// The harness folder's subagent files (`source`, its codex/agents) as the
// wiring links them, by the name Codex knows each by; a file Codex could
// not load has none and is left out. The clash's message when two of them
// share a name. Read once for every Codex home the wiring checks.
Result<std::map<std::string, std::filesystem::path>, std::string> harness_subagent_names(
    const std::filesystem::path& source);

// Nothing when no two subagents share a name in `target` (a Codex home's
// agents folder) once the harness's subagent files (`source`, named
// `harness` as `harness_subagent_names` gives them) are linked there: no
// harness file and one of the user's own .toml files of `target`. The
// wiring's links into `source` are not the user's. The clash's message
// otherwise, naming both files and the name. Changes nothing.
Status<std::string> check_subagent_names(
    const std::map<std::string, std::filesystem::path>& harness,
    const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace velorin
