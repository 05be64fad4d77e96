#include "removal/cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "harness/codex_settings.h"
#include "harness/unwiring.h"
#include "harness/wired_codex_homes.h"
#include "harness/wiring_links.h"
#include "harness/wiring_record.h"
#include "platform/autostart.h"
#include "platform/file_kind.h"
#include "platform/folder_listing.h"
#include "platform/folders.h"
#include "platform/trash.h"
#include "removal/guard.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> canonical_of(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

// The path as written and as it resolves, both absolute.
std::vector<fs::path> path_forms(const fs::path& path) {
  std::vector<fs::path> forms{normalize_path(path)};
  if (auto real = canonical_of(path)) forms.push_back(*real);
  return forms;
}

// True when `outer` is `inner` or holds it, in any of their forms.
bool holds_or_is(const fs::path& outer, const fs::path& inner) {
  for (const auto& o : path_forms(outer)) {
    for (const auto& i : path_forms(inner)) {
      if (strip_prefix_ignore_case(i, o)) return true;
    }
  }
  return false;
}

// True when `path` lies inside `home` and is not home itself; a folder whose
// name differs from the home's only in letter case is another folder.
bool strictly_inside(const fs::path& path, const fs::path& home) {
  auto rest = strip_path_prefix(normalize_path(path), normalize_path(home));
  return rest && !rest->empty();
}

// The folder holding `path`, resolved once (a link on the way is followed
// then) and held open, so that the step lands in it; or the system's text.
Result<CheckedFolder, std::string> hold_parent(const fs::path& path) {
  auto real = canonical_of(path.parent_path());
  if (!real) return Err{os_error_text(ENOENT)};
  auto folder = CheckedFolder::open(*real);
  if (!folder) return Err{os_error_text(folder.error().changed ? ELOOP : folder.error().os.code)};
  return std::move(*folder);
}

std::string changed_meanwhile(const fs::path& path) {
  return translate("{} changed while Velorin was preparing the removal; nothing was changed", path);
}

// Adds the step's text to the report as its outcome asks.
void record(CleanupReport& report, const StepOutcome& outcome, const std::string& done_text) {
  if (std::holds_alternative<StepDone>(outcome)) {
    report.done.push_back(done_text);
  } else if (const auto* failed = std::get_if<StepFailed>(&outcome)) {
    report.failed.push_back(failed->message);
  }
}

// The folders a clean-up never moves away: the home folder, the agents'
// homes and their collections, the scan roots.
std::vector<fs::path> protected_folders(const fs::path& home, const Settings& settings,
                                        const fs::path& harness,
                                        std::span<const fs::path> codex_homes) {
  std::vector<fs::path> roots;
  for (const auto& root : settings.roots) roots.push_back(expand_home(root, home));
  std::vector<fs::path> agent_homes{home / ".claude", home / ".omp" / "agent"};
  agent_homes.insert(agent_homes.end(), codex_homes.begin(), codex_homes.end());
  return new_removal_guard(home, harness, roots, agent_homes).roots;
}

CleanupReport run_cleanup_steps(const fs::path& home, const Settings& settings,
                                std::string_view identifier, std::span<const fs::path> codex_homes,
                                const CleanupParts& parts, const StartAtLogin* start_at_login) {
  CleanupReport report;
  const auto harness = cleanup_harness(home, settings);
  const auto config_folder = app_config_folder(identifier);
  const fs::path record_file = config_folder ? *config_folder / kWiringRecordName : fs::path();
  // The homes of this environment and those the wiring reached from
  // another; one that cannot be reached is a failed step.
  std::vector<fs::path> all_homes(codex_homes.begin(), codex_homes.end());
  if (!record_file.empty() && harness && (parts.harness || parts.codex_settings)) {
    auto reach = codex_homes_to_clean(record_file, codex_homes);
    if (!reach) {
      report.failed.push_back(reach.error());
    } else {
      all_homes = std::move(reach->homes);
      for (auto& message : reach->unreachable) report.failed.push_back(std::move(message));
    }
  }
  codex_homes = all_homes;

  if (parts.harness && harness) {
    auto changes = unwire_harness(*harness, home, codex_homes);
    if (!changes) {
      report.failed.push_back(changes.error());
    } else if (!changes->empty()) {
      report.done.push_back(translate("Removed Velorin's blocks and links from your agents."));
    }
  }
  if (parts.codex_settings && harness) {
    for (const auto& codex_home : codex_homes) {
      const fs::path config = codex_home / "config.toml";
      auto removed = unmerge_codex_settings(*harness, config, true, record_file);
      if (!removed) {
        report.failed.push_back(removed.error());
      } else if (*removed) {
        report.done.push_back(translate("Removed the settings Velorin merged into {}.", config));
      }
    }
  }
  // What the wiring made and what no one has filled since goes last, once
  // the blocks, links and merged settings are out of it.
  if (parts.harness && harness) {
    if (const auto config = app_config_folder(identifier)) {
      auto removed = remove_created_paths(*config / kWiringRecordName, home,
                                          wiring_creatable_paths(home, codex_homes));
      if (!removed) {
        report.failed.push_back(removed.error());
      } else {
        for (const auto& path : *removed) {
          report.done.push_back(translate(
              "Removed {}, which Velorin's wiring had made and nothing has filled since.", path));
        }
      }
    }
  }
  // settings.json names the harness folder and wiring-created.json what the
  // wiring made: while some of the wiring is left, a later clean-up needs
  // both to finish, so the config folder holding them stays.
  const bool wiring_left = !report.failed.empty();
  if (parts.trash_folder && harness) {
    const auto keep = protected_folders(home, settings, *harness, codex_homes);
    record(report, cleanup_steps::trash_harness_folder(*harness, home, keep),
           translate("Moved the harness folder {} to the Trash.", *harness));
  }
  if (parts.instruction_files) {
    for (const auto& file : instruction_file_targets(home, codex_homes)) {
      record(report, cleanup_steps::move_to_trash(file), translate("Moved {} to the Trash.", file));
    }
  }
  if (parts.registrations && start_at_login != nullptr) {
    auto on = start_at_login->enabled();
    if (!on) {
      report.failed.push_back(translate("Cannot turn off start at login: {}", on.error()));
    } else if (*on) {
      if (auto off = start_at_login->turn_off(); !off) {
        report.failed.push_back(translate("Cannot turn off start at login: {}", off.error()));
      } else {
        report.done.push_back(translate("Turned off start at login."));
      }
    }
  }
  if (parts.app_data) {
    const fs::path registry = codex_homes_registry_folder(home);
    record(report, cleanup_steps::remove_codex_homes_registry(registry),
           translate("Removed {}.", registry));
    const auto config = app_config_folder(identifier);
    for (const auto& path : app_data_paths(home, identifier)) {
      if (!exists_not_following_links(path)) continue;
      if (wiring_left && config && path == *config) {
        report.failed.push_back(
            translate("Kept {}, which tells where the wiring is: run the clean-up again once the "
                      "failures above are mended.",
                      path));
        continue;
      }
      // The program's data is deleted for good, so only where it cannot be
      // anything but the program's: strictly inside the home folder, as
      // named and as the folder holding it resolves, which is then held
      // for the deletion.
      auto folder = hold_parent(path);
      if (!folder) {
        report.failed.push_back(translate("Cannot delete {}: {}", path, folder.error()));
        continue;
      }
      const fs::path real_home = canonical_of(home).value_or(normalize_path(home));
      const fs::path held = folder->path_of(path.filename().native());
      if (!strictly_inside(path, home) || !strictly_inside(held, real_home)) {
        report.failed.push_back(translate(
            "Velorin deletes its own data only inside your home folder, so {} stays.", path));
        continue;
      }
      record(report, cleanup_steps::delete_entry(*folder, path), translate("Deleted {}.", path));
    }
  }
  return report;
}

}  // namespace

StartAtLogin autostart_registration(std::string_view identifier) {
  const std::string id(identifier);
  auto entry = [id]() -> Result<fs::path, std::string> {
    auto config = user_config_folder();
    if (!config) return Err{translate("cannot find the config folder")};
    return autostart_entry_path(*config, id);
  };
  return StartAtLogin{[entry]() -> Result<bool, std::string> {
                        auto path = entry();
                        if (!path) return Err{path.error()};
                        return autostart_enabled(*path);
                      },
                      [entry]() -> Status<std::string> {
                        auto path = entry();
                        if (!path) return Err{path.error()};
                        return disable_autostart(*path);
                      }};
}

namespace cleanup_steps {

StepOutcome move_to_trash(const fs::path& path) {
  if (!exists_not_following_links(path)) return StepNothing{};
  auto folder = hold_parent(path);
  if (!folder) {
    return StepFailed{translate("Cannot move {} to the Trash: {}", path, folder.error())};
  }
  if (auto moved = move_entry_to_trash(*folder, path.filename().native()); !moved) {
    if (moved.error().moved) return StepFailed{moved_anyway_text(path, moved.error())};
    if (moved.error().changed) return StepFailed{changed_meanwhile(path)};
    return StepFailed{translate("Cannot move {} to the Trash: {}", path, moved.error().text)};
  }
  return StepDone{};
}

StepOutcome delete_entry(const CheckedFolder& folder, const fs::path& path) {
  const std::string name = path.filename().native();
  const auto st = folder.entry_status(name);
  if (!st) {
    if (errno == ENOENT || errno == ENOTDIR) return StepNothing{};
    return StepFailed{translate("Cannot read {}: {}", path, os_error_text(errno))};
  }
  // A folder goes with everything in it, links inside removed as links;
  // anything else, a link included, goes itself.
  auto removed = S_ISDIR(st->st_mode) ? folder.remove_tree(name) : folder.remove_entry(name);
  if (!removed) return StepFailed{translate("Cannot delete {}: {}", path, removed.error())};
  return StepDone{};
}

StepOutcome delete_path(const fs::path& path) {
  if (!exists_not_following_links(path)) {
    if (errno == ENOENT || errno == ENOTDIR) return StepNothing{};
    return StepFailed{translate("Cannot read {}: {}", path, os_error_text(errno))};
  }
  auto folder = hold_parent(path);
  if (!folder) return StepFailed{translate("Cannot delete {}: {}", path, folder.error())};
  return delete_entry(*folder, path);
}

StepOutcome trash_harness_folder(const fs::path& harness, const fs::path& home,
                                 std::span<const fs::path> protected_folders) {
  if (!exists_following_links(harness)) return StepNothing{};
  if (holds_or_is(harness, home)) {
    return StepFailed{translate(
        "{} is your home folder or holds it, so Velorin never moves it to the Trash.", harness)};
  }
  for (const auto& folder : protected_folders) {
    if (holds_or_is(harness, folder)) {
      return StepFailed{
          translate("{} holds {}, so Velorin never moves it to the Trash.", harness, folder)};
    }
  }
  auto folder = hold_parent(harness);
  if (!folder) {
    return StepFailed{translate("Cannot move {} to the Trash: {}", harness, folder.error())};
  }
  // Judged again as the held folder names it, so a link put on the way
  // cannot bring the home folder or a protected one under the move.
  const fs::path held = folder->path_of(harness.filename().native());
  if (holds_or_is(held, home)) {
    return StepFailed{translate(
        "{} is your home folder or holds it, so Velorin never moves it to the Trash.", harness)};
  }
  for (const auto& protected_folder : protected_folders) {
    if (holds_or_is(held, protected_folder)) {
      return StepFailed{translate("{} holds {}, so Velorin never moves it to the Trash.", harness,
                                  protected_folder)};
    }
  }
  struct stat marker {};
  const std::string marker_path = harness.filename().native() + "/velorin.toml";
  if (::fstatat(folder->fd(), marker_path.c_str(), &marker, 0) != 0 || !S_ISREG(marker.st_mode)) {
    return StepFailed{translate(
        "{} is not a Velorin harness folder (it has no velorin.toml), so Velorin leaves it alone.",
        harness)};
  }
  if (auto moved = move_entry_to_trash(*folder, harness.filename().native()); !moved) {
    if (moved.error().moved) return StepFailed{moved_anyway_text(harness, moved.error())};
    if (moved.error().changed) return StepFailed{changed_meanwhile(harness)};
    return StepFailed{translate("Cannot move {} to the Trash: {}", harness, moved.error().text)};
  }
  return StepDone{};
}

StepOutcome remove_codex_homes_registry(const fs::path& folder) {
  StepOutcome file = delete_path(folder / "codex-homes");
  if (std::holds_alternative<StepFailed>(file)) return file;
  auto parent = hold_parent(folder);
  if (!parent) return file;
  auto held = parent->open_subfolder(folder.filename().native());
  if (!held) return file;
  if (auto names = list_folder_names_at(held->fd());
      names && names->empty() &&
      ::unlinkat(parent->fd(), folder.filename().c_str(), AT_REMOVEDIR) != 0) {
    return StepFailed{translate("Cannot delete {}: {}", folder, os_error_text(errno))};
  }
  return file;
}

}  // namespace cleanup_steps

CleanupReport perform_cleanup(const fs::path& home, const Settings& settings,
                              std::string_view identifier, std::span<const fs::path> codex_homes,
                              const CleanupParts& parts, const StartAtLogin& start_at_login) {
  return run_cleanup_steps(home, settings, identifier, codex_homes, parts, &start_at_login);
}

CleanupReport perform_cleanup_cli(const fs::path& home, const Settings& settings,
                                  std::string_view identifier,
                                  std::span<const fs::path> codex_homes,
                                  const CleanupParts& parts) {
  return run_cleanup_steps(home, settings, identifier, codex_homes, parts, nullptr);
}

}  // namespace velorin
