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
//
// When the change is written and `record` names the wiring record, what the
// file held at the places the merge changes is kept there first
// (earlier_codex_settings.h); when it cannot be kept, nothing is written.
Result<std::optional<CodexSettingsChange>, std::string> sync_codex_settings(
    const std::filesystem::path& harness, const std::filesystem::path& config, bool apply,
    const std::filesystem::path& record = {});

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

// Takes the managed settings that still hold the harness values out of one
// config file. Where `record` keeps what the file held before the wiring
// first wrote them, a key gets the user's own value back (the rest of its
// line, a comment among it, was never changed), a key the wiring added
// goes with its line, the [tui] table goes only when the wiring added it
// and is left empty, and the file's ending is given back when the removal
// reached it: a file that held none of the keys comes back byte for byte.
// Without that entry (a record written before it was kept, or none), each
// key holding the harness value goes, and so does a [tui] left empty by
// that. True when something was (with `write`) or would be (without)
// changed; false when there is nothing, also for a missing file; or a
// translated message. A written clean-up empties the record's entry, so
// that a second one leaves the file alone.
Result<bool, std::string> unmerge_codex_settings(const std::filesystem::path& harness,
                                                 const std::filesystem::path& config, bool write,
                                                 const std::filesystem::path& record = {});

}  // namespace velorin
