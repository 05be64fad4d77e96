#pragma once

// The harness folder's two Codex settings templates: codex/communication.toml
// with exactly `model_verbosity` and `personality`, and codex/statusline.toml
// with a [tui] table of exactly `status_line` and `status_line_use_colors`.
// Both the format check and the settings sync read them.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/toml.h"

namespace velorin {

// The harness values of the managed settings.
struct CodexTemplates {
  toml::table communication;  // exactly model_verbosity and personality
  toml::table tui;            // exactly status_line and status_line_use_colors
};

// Reads and checks the two templates of the harness folder; the first
// failure's text.
Result<CodexTemplates, std::string> read_codex_templates(const std::filesystem::path& harness);

// The top-level table of codex/<file_name> in the harness folder, or
// "Cannot read {}: {}" / "{} is not valid TOML: {}".
Result<toml::table, std::string> read_codex_template(const std::filesystem::path& harness,
                                                     std::string_view file_name);

// None when the table's keys are exactly `expected` (ascending), else
// "codex/{label} must hold exactly [...], it holds [...]."
std::optional<std::string> check_template_keys(const toml::table& table,
                                               std::span<const std::string_view> expected,
                                               std::string_view label);

// True when every key of the template is in the table with an equal value.
bool holds_template_entries(const toml::table& templ, const toml::table& table);

// A harness value that Codex refuses to load: with it in a config.toml
// every Codex command fails to start. Allowed are `model_verbosity` "low",
// "medium" or "high", `personality` "none", "friendly" or "pragmatic", a
// boolean `status_line_use_colors` and a list of strings `status_line`.
struct RefusedSetting {
  std::string file;     // "codex/communication.toml" or "codex/statusline.toml"
  std::string key;      // as config.toml names it: "personality", "tui.status_line"
  std::string problem;  // translated: the value and what Codex accepts
  std::string fix;      // translated: where to change it, and what the wiring does meanwhile
};

// The refused values of the templates: communication.toml first, then
// statusline.toml, each in ascending key order.
std::vector<RefusedSetting> refused_settings(const CodexTemplates& templates);

// Takes the refused values out of the templates, so that no Codex home
// gets them.
void drop_refused_settings(CodexTemplates& templates);

}  // namespace velorin
