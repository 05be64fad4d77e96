#pragma once

// The description the scan shows for a skill or a subagent: the
// "description" of a skill's SKILL.md front matter, of a subagent's Markdown
// front matter or of its TOML file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/item.h"

namespace velorin {

// A skill folder (links followed): the front-matter description of its
// SKILL.md. A subagent, or a skill given as a file: by the file's extension
// (any letter case), the top-level "description" string of a ".toml" file
// (trimmed, at most 300 characters) or the front-matter description of a
// ".md" file. None for anything missing, unreadable or invalid, and for
// any other kind.
std::optional<std::string> entry_description(const std::filesystem::path& path, ItemKind kind);

// The `description` of a Markdown text's front matter (the lines after a
// first line "---" up to the next "---" line): the first line starting
// with "description:" decides, even when it yields nothing. Its value with
// surrounding quotes removed, or, for ">", "|", ">-", "|-" or nothing, the
// indented lines that follow, trimmed and joined with spaces. None when
// empty; at most 300 characters.
std::optional<std::string> front_matter_description(std::string_view text);

}  // namespace velorin
