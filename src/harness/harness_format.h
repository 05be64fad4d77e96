#pragma once

// The harness folder's format and its check.
//
//   velorin.toml                 "format = 1"
//   instructions/global.md       the global instructions (may be empty)
//   skills/<name>/SKILL.md       one folder per skill, front matter with
//                                `name` (the folder's name) and `description`
//   codex/agents/*.toml          Codex subagents
//   codex/communication.toml     exactly `model_verbosity` and `personality`
//   codex/statusline.toml        a [tui] table with exactly `status_line`
//                                and `status_line_use_colors`
//
// and the four Codex values are values Codex accepts (codex_templates.h).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velorin {

// The format version written in velorin.toml.
inline constexpr int kHarnessFormatVersion = 1;

// One departure from the format: the path relative to the harness folder
// (with "/"), what is wrong and what to do (both translated).
struct FormatProblem {
  std::string path;
  std::string problem;
  std::string fix;
  // A Codex value Codex refuses, which the wiring leaves out of every Codex
  // home (as `refused_codex_settings` gives it).
  bool codex_refuses = false;

  bool operator==(const FormatProblem&) const = default;
};

// Every departure of the folder from the format, in the order of the
// checks; empty when it keeps the format. Reads and lists, never writes,
// never fails: what it cannot read is a problem.
std::vector<FormatProblem> check_harness_format(const std::filesystem::path& harness);

// The problems of the Codex values Codex refuses, one per value, as the
// format check gives them; none when the templates cannot be read (the
// check names that). The wiring leaves these values out of every Codex
// home.
std::vector<FormatProblem> refused_codex_settings(const std::filesystem::path& harness);

// True when a skill folder's name keeps the rule: a-z, 0-9 and single
// inner hyphens.
bool is_valid_skill_name(std::string_view name);

}  // namespace velorin
