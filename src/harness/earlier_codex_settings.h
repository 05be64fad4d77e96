#pragma once

// What a Codex config.toml held, before the wiring first wrote the managed
// settings into it, at the places the wiring changes: so that the clean-up
// gives the user's own values back and takes out only what the wiring
// added. It is kept in the wiring record (wiring_record.h), under the
// member "codexSettings", one entry per config file:
//
//   "codexSettings": { "/home/u/.codex/config.toml": {
//       "earlier": { "model_verbosity": "\"low\"", "tui.status_line": null },
//       "tuiAdded": true, "ending": "\n" } }
//
// "earlier" holds, for each managed key the wiring wrote, the value as the
// user had written it (the TOML text from its first byte to its last) or
// null when the key was missing. "tuiAdded" says that the wiring added the
// `tui` table; "ending" is the file's ending then (TomlEditor::ending_of);
// "emptyTui" the user's empty inline `tui` table as written ("{ }"), when
// the wiring put the first key into it.
// Only the first write of a key is kept: later passes never replace it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"

namespace velorin {

struct EarlierCodexSettings {
  // Keyed by the dotted key ("personality", "tui.status_line"); none: the
  // key was missing.
  std::map<std::string, std::optional<std::string>> values;
  bool tui_added = false;
  std::optional<std::string> ending;
  // An empty inline `tui` table as the user wrote it ("{ }"), when the
  // wiring put the first key into it.
  std::optional<std::string> empty_inline_tui;
};

// What the record keeps for the config file; none when it keeps nothing
// (also for a record written before this was kept). A record that cannot
// be read, or an entry that is not in the form above, is an error.
Result<std::optional<EarlierCodexSettings>, std::string> read_earlier_codex_settings(
    const std::filesystem::path& record, const std::filesystem::path& config);

// Adds to the record's entry for the config file the keys it does not hold
// yet; "tuiAdded" once set stays set, and the ending is kept from the first
// write. Written only when that changes the record.
Status<std::string> keep_earlier_codex_settings(const std::filesystem::path& record,
                                                const std::filesystem::path& config,
                                                const EarlierCodexSettings& found);

// Empties the record's entry for the config file once the clean-up gave its
// values back: a later clean-up then takes nothing out of that file (what
// it holds now is the user's, a value equal to the harness value among
// it), and a later wiring keeps anew what it replaces.
Status<std::string> clear_earlier_codex_settings(const std::filesystem::path& record,
                                                 const std::filesystem::path& config);

}  // namespace velorin
