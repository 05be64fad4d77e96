#pragma once

// The Codex settings Velorin keeps in each Codex home's config.toml: the
// root keys `model_verbosity` and `personality` and the [tui] keys
// `status_line` and `status_line_use_colors`, with the values of the
// harness folder's codex/communication.toml and codex/statusline.toml. The
// file is edited in place, so every other key, table, comment and blank
// line of the user's file stays as it was.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "base/toml.h"
#include "harness/codex_templates.h"
#include "harness/harness_files.h"
#include "harness/toml_editor.h"

namespace velorin {

// The change texts of one config file: "updated Codex managed settings in
// {}" once written, "Codex managed settings differ in {}" when only found.
// Plain English, like every wiring change text.
struct CodexSettingsChange {
  std::string done;
  std::string drift;
};

// Brings the managed settings of one config file to the harness values; a
// harness value Codex refuses is left out (drop_refused_settings).
// The change, when the file's text changes (written only with `apply`);
// none when it already holds them, however they are written; or a
// translated message, with nothing written. A missing file is created with
// mode 0600, an existing one keeps its mode; a link is never written
// through.
Result<std::optional<CodexSettingsChange>, std::string> sync_codex_settings(
    const std::filesystem::path& harness, const std::filesystem::path& config, bool apply);

// The wiring's step for one config file: the same merge with the context's
// harness folder and mode; the change goes into the context's list.
Status<std::string> sync_codex_settings(WireContext& context, const std::filesystem::path& config);

// Puts a value at a key path of the document (see TomlEditor::set), keeping
// the decoration of a value already there. Fails with "Cannot write a Codex
// setting: {}" when the value cannot be written as TOML that reads back
// equal.
Status<std::string> replace_toml_value(TomlEditor& document, std::span<const std::string> path,
                                       const toml::node& value);

// True when some key of the template is missing from the table or holds
// another value.
bool codex_settings_differ(const toml::table& templ, const toml::table& table);

// Removes the managed settings that still hold the harness values (and a
// [tui] left empty by that) from one config file. True when something was
// (with `write`) or would be (without) removed; false when there is
// nothing, also for a missing file; or a translated message.
Result<bool, std::string> unmerge_codex_settings(const std::filesystem::path& harness,
                                                 const std::filesystem::path& config, bool write);

}  // namespace velorin
