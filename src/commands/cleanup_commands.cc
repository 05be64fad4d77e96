/*
 * Runs the clean-up commands: one only lists what would be touched, one cleans the harness and
 * updates the Settings, and one goes on to remove the installed program. The two that change
 * things take the scan lock first and share `run_harness_cleanup`, which takes no lock itself.
 * Failures come in two forms: an error text when a command cannot go on, and a report whose
 * `failed` list names steps that did not work.
 */
#include "commands/cleanup_commands.h"

#include "sessions/quit.h"

#include "base/i18n.h"
#include "core/app_state.h"
#include "platform/installation.h"
#include "removal/cleanup_plan.h"
#include "removal/uninstall.h"
#include "scan/codex_homes.h"

namespace velorin {

Result<CleanupReport, std::string> run_harness_cleanup(CommandContext& ctx,
                                                       const CleanupParts& parts) {
  // Resolved before anything is touched, so a problem with the homes ends the command with nothing
  // cleaned.
  auto homes = codex_homes_or_error(ctx.state.home());
  if (!homes) return Err{homes.error()};
  const Settings settings = settings_snapshot(ctx.state);
  return perform_cleanup(ctx.state.home(), settings, ctx.identifier, *homes, parts,
                         autostart_registration(ctx.identifier));
}

Result<std::vector<CleanupEntry>, std::string> cleanup_plan_command(CommandContext& ctx,
                                                                    const CleanupParts& parts) {
  // Stays false when registrations are not chosen, so a registration that cannot be read does not
  // fail a plan that leaves it alone.
  bool start_at_login_on = false;
  if (parts.registrations) {
    auto on = autostart_registration(ctx.identifier).enabled();
    if (!on) return Err{translate("Cannot read start at login: {}", on.error())};
    start_at_login_on = *on;
  }
  const Settings settings = settings_snapshot(ctx.state);
  auto homes = codex_homes_or_error(ctx.state.home());
  if (!homes) return Err{homes.error()};
  return build_cleanup_plan(ctx.state.home(), settings, ctx.identifier, *homes, parts,
                            start_at_login_on);
}

Result<std::pair<CleanupReport, Settings>, std::string> harness_clean_command(
    CommandContext& ctx, bool codex_settings, bool instruction_files, bool trash_folder) {
  CleanupParts parts;
  parts.harness = true;
  parts.codex_settings = codex_settings;
  parts.instruction_files = instruction_files;
  parts.trash_folder = trash_folder;
  // Taken before the Settings are read inside the clean-up and held until the function returns,
  // past the store below.
  auto scan_guard = ctx.state.scan_lock().lock();
  auto report = run_harness_cleanup(ctx, parts);
  if (!report) return Err{report.error()};
  // Only the two fields the clean-up changes, into the Settings as they are
  // when the store runs: a save made meanwhile is kept.
  const bool forget_folder = trash_folder && report->failed.empty();
  // With `trash_folder` set and one failed step, the code is still switched off but the harness
  // path stays, so the folder can be found again. An error from the store comes after the clean-up
  // has already run.
  auto stored = update_settings(ctx.state, [forget_folder](Settings& settings) {
    settings.velorin_code = false;
    if (forget_folder) settings.harness_path.clear();
  });
  if (!stored) return Err{stored.error()};
  return std::pair{std::move(*report), std::move(*stored)};
}

Result<std::optional<CleanupReport>, std::string> uninstall_app_command(CommandContext& ctx,
                                                                        CleanupParts parts) {
  // A context without a session manager counts as having no running sessions.
  if (ctx.sessions && sessions_active(*ctx.sessions)) {
    return Err{translate("End your running sessions first: uninstalling Velorin would stop them.")};
  }
  // Located before the clean-up, so a program running outside an installation is refused with its
  // wiring still in place.
  auto location = locate_installation();
  if (!location) return Err{location.error()};
  // Overrides whatever the caller chose.
  parts.registrations = true;
  // Held to the end: the wiring loop must not wire the harness back in
  // while the program removes itself.
  auto scan_guard = ctx.state.scan_lock().lock();
  auto report = run_harness_cleanup(ctx, parts);
  if (!report) return Err{report.error()};
  // The program is removed only after a clean-up without failures; otherwise the installation
  // stays and the caller gets the report, so the command can be run again.
  if (!report->failed.empty()) return std::optional<CleanupReport>(std::move(*report));
  if (auto removed = remove_installation(*location, ctx.identifier); !removed) {
    return Err{removed.error()};
  }
  // An empty optional is the success value here, not a missing report.
  return std::optional<CleanupReport>();
}

}  // namespace velorin
