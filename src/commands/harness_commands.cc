#include "commands/harness_commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "base/diagnostics.h"
#include "base/i18n.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/app_state.h"
#include "harness/codex_settings.h"
#include "harness/harness_format.h"
#include "harness/harness_template.h"
#include "harness/unwiring.h"
#include "harness/wired_codex_homes.h"
#include "harness/wiring.h"
#include "harness/wiring_record.h"
#include "platform/file_kind.h"
#include "scan/codex_homes.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

fs::path harness_folder(const AppState& state, const Settings& settings) {
  return expand_home(settings.harness_path, state.home());
}

bool holds_marker_file(const fs::path& harness) {
  return is_file_following_links(harness / "velorin.toml");
}

bool folder_ready(const AppState& state, const Settings& settings) {
  return !settings.harness_path.empty() && holds_marker_file(harness_folder(state, settings));
}

fs::path wiring_record(const AppState& state) {
  return state.config_folder() / kWiringRecordName;
}

Result<bool, std::string> wire(const AppState& state, const fs::path& harness) {
  auto homes = codex_homes_or_error(state.home());
  if (!homes) return Err{homes.error()};
  const fs::path record = wiring_record(state);
  // Every home is noted before the pass touches it: a clean-up run from
  // another environment (one without CODEX_HOME) must still reach it.
  if (auto noted = note_wired_codex_homes(record, *homes); !noted) {
    return Err{translate("Cannot note the Codex homes Velorin wires: {}", noted.error())};
  }
  const auto creatable = wiring_creatable_paths(state.home(), *homes);
  const auto before = existing_paths(creatable);
  auto changes = wire_harness(harness, state.home(), *homes, true, record);
  // What the pass made is recorded even when it stopped part way, so that
  // a clean-up can take it back. The record is bookkeeping: a record that
  // cannot be written costs only that clean-up, never the wiring it follows.
  auto noted = note_created_paths(record, creatable, before);
  if (!noted) print_line(stderr, "the wiring's record was not updated: " + noted.error());
  if (!changes) return Err{changes.error()};
  return !changes->empty();
}

// Stores the two fields a harness command changes into the Settings as they
// are when the store runs: the page may have saved others while the wiring
// pass ran, or may save them right now, and a copy taken before would put
// those back.
Result<Settings, std::string> store_harness_fields(AppState& state, std::string harness_path,
                                                   bool velorin_code) {
  return update_settings(state, [&](Settings& settings) {
    settings.harness_path = std::move(harness_path);
    settings.velorin_code = velorin_code;
  });
}

}  // namespace

Result<bool, std::string> keep_wiring(AppState& state) {
  const Settings settings = settings_snapshot(state);
  if (!settings.velorin_code || settings.harness_path.empty()) return false;
  const fs::path harness = harness_folder(state, settings);
  if (!holds_marker_file(harness)) return false;
  // A folder that departs from its format is never wired in the
  // background; the scan shows its problems.
  if (!check_harness_format(harness).empty()) return false;
  return wire(state, harness);
}

Result<Settings, std::string> create_and_wire_harness(AppState& state, std::string_view path) {
  auto scan_guard = state.scan_lock().lock();
  Settings settings = settings_snapshot(state);
  if (settings.velorin_code) {
    return Err{translate(
        "The Velorin code is already on. Turn it off first to create a new harness folder.")};
  }
  const fs::path wanted = expand_home(trim_unicode(path), state.home());
  auto created = create_harness_folder(wanted);
  if (!created) return Err{created.error()};
  if (auto wired = wire(state, *created); !wired) {
    // The settings will not name the new folder, so nothing would ever take
    // back what the pass wired into it before it failed, and its links
    // would block the next create: the links, blocks and settings go, and
    // so do the files and folders the pass made. The folder itself stays,
    // and the same set-up run again finishes it.
    if (auto homes = codex_homes_or_error(state.home())) {
      (void)unwire_harness(*created, state.home(), *homes);
      for (const auto& codex_home : *homes) {
        (void)unmerge_codex_settings(*created, codex_home / "config.toml", true,
                                     wiring_record(state));
      }
      (void)remove_created_paths(wiring_record(state), state.home(),
                                 wiring_creatable_paths(state.home(), *homes));
    }
    return Err{wired.error()};
  }
  return store_harness_fields(state, path_text(*created), true);
}

Result<Settings, std::string> enable_harness(AppState& state) {
  auto scan_guard = state.scan_lock().lock();
  Settings settings = settings_snapshot(state);
  if (!folder_ready(state, settings)) {
    return Err{translate(
        "There is no Velorin harness folder to wire. Turn the Velorin code off and on again to "
        "create one.")};
  }
  const fs::path harness = harness_folder(state, settings);
  if (auto wired = wire(state, harness); !wired) return Err{wired.error()};
  // Everything else is wired, but a Codex value the wiring left out is the
  // folder's format problem: the command fails with it and the switch stays
  // as it was, as for any wiring that could not be finished.
  if (auto refused = refused_codex_settings(harness); !refused.empty()) {
    const FormatProblem& first = refused.front();
    return Err{translate("The harness folder departs from its format in {}: {} Fix: {}", first.path,
                         first.problem, first.fix)};
  }
  return store_harness_fields(state, settings.harness_path, true);
}

Result<Settings, std::string> disable_harness(AppState& state) {
  auto scan_guard = state.scan_lock().lock();
  Settings settings = settings_snapshot(state);
  if (!settings.harness_path.empty()) {
    auto found = codex_homes_or_error(state.home());
    if (!found) return Err{found.error()};
    // Also the homes an earlier pass reached from another environment.
    auto homes = codex_homes_to_clean(wiring_record(state), *found);
    if (!homes) return Err{homes.error()};
    if (!homes->unreachable.empty()) return Err{homes->unreachable.front()};
    auto removed = unwire_harness(harness_folder(state, settings), state.home(), homes->homes);
    if (!removed) return Err{removed.error()};
  }
  return store_harness_fields(state, settings.harness_path, false);
}

bool harness_folder_exists(AppState& state) {
  return folder_ready(state, settings_snapshot(state));
}

}  // namespace velorin
