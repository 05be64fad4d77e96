/*
 * Works out what a clean-up would touch, as a list of entries for the chosen parts. The Codex
 * homes are settled first, because the wiring, settings and instruction file parts all go through
 * them. A failed lookup there ends the plan with an error and no entries, whereas the clean-up run
 * records the failure and goes on. The path helpers are shared with that run, so both work on the
 * same folders.
 */
#include "removal/cleanup_plan.h"

#include <sys/stat.h>

#include "base/paths.h"
#include "harness/codex_settings.h"
#include "harness/unwiring.h"
#include "harness/wired_codex_homes.h"
#include "harness/wiring_links.h"
#include "harness/wiring_record.h"
#include "platform/autostart.h"
#include "platform/file_kind.h"
#include "platform/folders.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

void add(std::vector<CleanupEntry>& entries, CleanupKind kind, const fs::path& path) {
  entries.push_back(CleanupEntry{kind, path_text(path)});
}

}  // namespace

std::vector<fs::path> app_data_paths(const fs::path& home, std::string_view identifier) {
  (void)home;
  std::vector<fs::path> paths;
  // With no identifier the list is empty, which leaves the app data part only the registry to
  // handle.
  if (identifier.empty()) return paths;
  // Skips a folder that could not be found and one already listed, so shared locations appear
  // once. Letter case is ignored: after "/h/App", "/h/app" is dropped.
  auto add_once = [&paths](const std::optional<fs::path>& path) {
    if (!path) return;
    for (const auto& known : paths) {
      if (same_path_ignore_case(known, *path)) return;
    }
    paths.push_back(*path);
  };
  // The config folder goes in first, so no case variant can displace it; the run compares against
  // this exact path when it has to keep that folder.
  add_once(app_config_folder(identifier));
  add_once(app_data_folder(identifier));
  add_once(app_cache_folder(identifier));
  if (auto config = user_config_folder()) add_once(autostart_entry_path(*config, identifier));
  return paths;
}

fs::path codex_homes_registry_folder(const fs::path& home) {
  return home / ".config" / "velorin";
}

std::optional<fs::path> cleanup_harness(const fs::path& home, const Settings& settings) {
  // No harness path means no harness: the parts that need one are skipped without an error.
  if (settings.harness_path.empty()) return std::nullopt;
  // Settled to its plain form: the steps take the folder's parent and name
  // apart, which a path ending in "/" or "/." would not give.
  return normalize_path(expand_home(settings.harness_path, home));
}

Result<std::vector<CleanupEntry>, std::string> build_cleanup_plan(
    const fs::path& home, const Settings& settings, std::string_view identifier,
    std::span<const fs::path> codex_homes, const CleanupParts& parts, bool start_at_login_on) {
  std::vector<CleanupEntry> entries;
  const auto harness = cleanup_harness(home, settings);
  const auto config_folder = app_config_folder(identifier);
  const fs::path record = config_folder ? *config_folder / kWiringRecordName : fs::path();
  // The homes the clean-up will work on: those the wiring reached from
  // another environment too.
  std::vector<fs::path> all_homes(codex_homes.begin(), codex_homes.end());
  if (!record.empty() && harness && (parts.harness || parts.codex_settings)) {
    auto reach = codex_homes_to_clean(record, codex_homes);
    if (!reach) return Err{reach.error()};
    all_homes = std::move(reach->homes);
  }
  // The span is pointed at the local vector only once its contents are final; replacing all_homes
  // after this would leave it dangling.
  codex_homes = all_homes;
  if (parts.harness && harness) {
    auto wired = wired_paths(*harness, home, codex_homes);
    if (!wired) return Err{wired.error()};
    for (const auto& file : wired->instruction_files) add(entries, CleanupKind::Block, file);
    for (const auto& link : wired->links) add(entries, CleanupKind::Link, link);
  }
  if (parts.codex_settings && harness) {
    for (const auto& codex_home : codex_homes) {
      const fs::path config = codex_home / "config.toml";
      // Passes false where the run passes true: here only the answer whether the file would change
      // is wanted.
      auto would_change = unmerge_codex_settings(*harness, config, false, record);
      if (!would_change) return Err{would_change.error()};
      if (*would_change) add(entries, CleanupKind::CodexSettings, config);
    }
  }
  if (parts.instruction_files) {
    for (const auto& file : instruction_file_targets(home, codex_homes)) {
      if (exists_not_following_links(file)) add(entries, CleanupKind::InstructionFile, file);
    }
  }
  // The run refuses a folder without this marker file, so it is not offered here either.
  if (parts.trash_folder && harness && is_file_following_links(*harness / "velorin.toml")) {
    add(entries, CleanupKind::Folder, *harness);
  }
  if (parts.registrations && start_at_login_on) {
    entries.push_back(CleanupEntry{CleanupKind::Autostart, ""});
  }
  if (parts.app_data) {
    for (const auto& path : app_data_paths(home, identifier)) {
      if (exists_not_following_links(path)) add(entries, CleanupKind::AppData, path);
    }
    // Lists the file alone, since the run removes its folder only if that is left empty.
    const fs::path registry = codex_homes_registry_folder(home) / "codex-homes";
    if (exists_not_following_links(registry)) add(entries, CleanupKind::AppData, registry);
  }
  return entries;
}

}  // namespace velorin
