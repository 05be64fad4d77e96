#pragma once

// The Velorin code's switch and the wiring kept current while it is on:
// the bodies of harness_create, harness_enable, harness_disable and
// harness_folder_ready, and `keep_wiring` for the scan driver and the
// wiring loop.
//
// The commands hold the scan lock around their wiring and the settings
// store, so the wiring loop cannot undo a change between the two (for
// example re-wire a folder the user just turned off).

#include <string>
#include <string_view>

#include "base/result.h"
#include "records/settings.h"

namespace velorin {

class AppState;

// Re-applies the wiring while the code is on, `harnessPath` names a folder
// holding velorin.toml and that folder keeps its format. True when the pass
// changed something, false when it changed nothing or did not run, or the
// error text. The caller holds the scan lock.
Result<bool, std::string> keep_wiring(AppState& state);

// Creates a harness folder at `path` (trimmed, "~" expanded) from the
// template, wires it and stores the Settings with the code on.
Result<Settings, std::string> create_and_wire_harness(AppState& state, std::string_view path);

// Wires the configured folder and stores the Settings with the code on. A
// Codex value the wiring had to leave out (Codex refuses it) fails the
// command with its format problem after the rest was wired, and nothing is
// stored.
Result<Settings, std::string> enable_harness(AppState& state);

// Unwires the configured folder (when there is one) and stores the Settings
// with the code off; the folder and the Codex settings stay.
Result<Settings, std::string> disable_harness(AppState& state);

// True when `harnessPath` names a folder holding velorin.toml.
bool harness_folder_exists(AppState& state);

}  // namespace velorin
