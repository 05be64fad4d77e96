#include "main/entry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>

#include "base/diagnostics.h"
#include "base/i18n.h"
#include "base/paths.h"
#include "build_config.h"
#include "core/settings_file.h"
#include "main/start_options.h"
#include "platform/bus_name_check_child.h"
#include "platform/child_groups.h"
#include "platform/child_keeper.h"
#include "platform/file_kind.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/login_path.h"
#include "platform/proc.h"
#include "platform/session_bus.h"
#include "records/replies.h"
#include "removal/cleanup.h"
#include "scan/codex_homes.h"
#include "scan/findings.h"
#include "scan/scan.h"

namespace velorin {

namespace fs = std::filesystem;

Result<Snapshot, std::string> load_startup_files(const fs::path& home,
                                                 const fs::path& config_folder) {
  LoadedSettings loaded = load_settings_file(config_folder / "settings.json", home);
  auto validations = load_validations(config_folder / "validations.json");
  Snapshot snapshot;
  try {
    snapshot = build_snapshot(ScanInput{home, std::move(loaded.settings), std::move(loaded.error)});
  } catch (const std::exception& e) {
    return Err{translate("the scan crashed: {}", e.what())};
  } catch (...) {
    return Err{translate("the scan crashed: {}", "unknown failure")};
  }
  apply_validations_or_report(snapshot, validations);
  return snapshot;
}

namespace {

// Before any child starts: nothing the children start outlives the program,
// however it ends.
void start_keeper() {
  if (auto keeper = start_child_keeper(); !keeper) print_line(stderr, "velorin: " + keeper.error());
}

}  // namespace

int run_scan_json(std::string_view identifier, bool production) {
  start_keeper();
  // The scan's git children lead groups of their own, which an interrupt
  // typed in the terminal does not reach: they end with the scan, and so
  // they do at a quit from the keyboard (SIGQUIT, taken as a termination).
  end_child_groups_on_exit_signals();
  auto home = home_folder();
  auto folder = app_config_folder(identifier);
  if (!home || !folder) {
    print_line(stderr, "cannot find the home or config folder");
    return 1;
  }
  if (production && !is_folder_following_links(*folder)) {
    print_line(stderr,
               translate("No installed Velorin data on this device ({} does not exist).", *folder));
    return 1;
  }
  auto snapshot = load_startup_files(*home, *folder);
  if (!snapshot.ok()) {
    print_line(stderr, snapshot.error());
    return 1;
  }
  std::string text;
  write_snapshot_pretty(*snapshot, text, "  ");
  if (!print_line(stdout, text)) {
    // A report that never arrived is no success (a closed or full output).
    print_line(stderr, translate("cannot write the scan report: {}", os_error_text(errno)));
    return 1;
  }
  return 0;
}

int run_cleanup(std::string_view identifier) {
  start_keeper();
  auto home = home_folder();
  auto folder = app_config_folder(identifier);
  if (!home || !folder) {
    print_line(stderr, "cannot find the home or config folder");
    return 1;
  }
  // A running desktop instance puts its wiring back within seconds of a
  // clean-up, after its settings are gone: the home would keep the wiring
  // with nothing left to find it by. So the clean-up runs only where no
  // instance runs, and changes nothing otherwise. The session bus tells of
  // an instance on this session; the instance lock of one on any session,
  // or on none the bus reaches.
  const BusNameCheck instance = check_bus_name_owner(identifier);
  if (instance.owner == BusNameOwner::Owned) {
    print_line(stderr,
               "Velorin is running and would put its wiring back within seconds, so the "
               "clean-up changed nothing: quit Velorin, then run the clean-up again. Quit is in "
               "its tray menu; where the desktop shows no tray, closing Velorin's window quits "
               "it (an instance started hidden shows its window when you run velorin).");
    return 1;
  }
  if (instance.owner == BusNameOwner::Unreachable) {
    print_line(stderr, "Cannot reach the session bus (" + instance.reason +
                           ") to tell whether Velorin is running, so the clean-up changed "
                           "nothing: a running Velorin would put its wiring back within "
                           "seconds. Run the clean-up again once the session bus answers.");
    return 1;
  }
  // Taken before anything is read or changed and held until the end, so
  // that an instance that starts meanwhile waits for the clean-up.
  const auto lock_file = instance_lock_file(identifier);
  if (!lock_file) {
    print_line(stderr, "cannot find the home or data folder");
    return 1;
  }
  auto lock = hold_for_cleanup(*lock_file);
  if (!lock) {
    switch (lock.error().block) {
      case InstanceLockBlock::InstanceRuns:
        print_line(stderr,
                   "Velorin is running on this home, in a session whose session bus this "
                   "shell does not reach or as velorin-cmd running an agent session, and "
                   "would put back what the clean-up deletes, so the clean-up changed "
                   "nothing: quit that Velorin or end that velorin-cmd run, then run the "
                   "clean-up again. A window's Quit is in its tray menu; where that desktop "
                   "shows no tray, closing Velorin's window quits it (an instance started "
                   "hidden shows its window when you run velorin in that session).");
        break;
      case InstanceLockBlock::CleanupRuns:
        print_line(stderr,
                   "Another clean-up of Velorin is running on this home, so this one changed "
                   "nothing: run it again once that one has finished.");
        break;
      case InstanceLockBlock::Failed:
        print_line(stderr, lock.error().message +
                               ": the clean-up cannot tell whether Velorin is running, so it "
                               "changed nothing.");
        break;
    }
    return 1;
  }
  LoadedSettings loaded = load_settings_file(*folder / "settings.json", *home);
  if (loaded.error) {
    // Only settings.json names the harness folder whose links and settings
    // the clean-up takes back: with the defaults in its place, the clean-up
    // would delete that last record and leave the wiring behind.
    print_line(stderr, *loaded.error);
    print_line(stderr,
               "The clean-up needs that file to find where Velorin wired its harness folder into "
               "your agents, so it changed nothing: mend or restore the file, then run the "
               "clean-up again.");
    lock->delete_file_and_release();
    return 1;
  }
  FindingList discarded;
  std::vector<fs::path> codex_homes = discover_codex_homes(*home, discarded);
  CleanupParts parts;
  parts.harness = true;         // the program's blocks and links in the agents
  parts.codex_settings = true;  // the settings merged into each Codex config.toml
  parts.registrations = true;   // nothing to reach without a running desktop
  parts.app_data = true;        // the Codex homes registry and the program's own data
  // The instruction files and the harness folder stay.
  CleanupReport report =
      perform_cleanup_cli(*home, loaded.settings, identifier, codex_homes, parts);
  // The lock file goes with the rest of the program's data, once nothing
  // of the clean-up is left to do.
  lock->delete_file_and_release();
  for (const auto& line : report.done) print_line(stdout, line);
  for (const auto& line : report.failed) print_line(stderr, line);
  return report.failed.empty() ? 0 : 1;
}

int run_app(std::span<const std::string> args, const DesktopRunner& desktop) {
  ignore_sigpipe();
  // The desktop start asks the session bus through a copy of the program
  // (bus_name_check_child.h), which answers here and ends: the argument is
  // the program's own, so neither the options nor the usage know it.
  if (args.size() > 1 && args[1] == kBusNameCheckArgument) answer_bus_name_check(args);
  const std::string identifier = VELORIN_BUILD_IDENTIFIER;
  const StartOptions options = read_start_options(args, kWindowAutomationAccepted);
  switch (options.mode) {
    case StartMode::Refused:
      print_line(stderr, "velorin: unknown argument \"" + options.refused + "\"");
      std::fwrite(start_usage().data(), 1, start_usage().size(), stderr);
      return 2;
    case StartMode::Help:
      std::fwrite(start_usage().data(), 1, start_usage().size(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case StartMode::ScanJson:
      // "--production" reads the released program's data, whatever this
      // build's identifier.
      return run_scan_json(options.production ? VELORIN_RELEASE_IDENTIFIER : identifier,
                           options.production);
    case StartMode::Cleanup:
      return run_cleanup(identifier);
    case StartMode::Desktop:
      break;
  }
  if (!desktop) {
    print_line(stderr, "error while building Velorin: this build has no desktop shell");
    return 1;
  }
  return desktop(DesktopLaunch{identifier, options.hidden, options.automation});
}

}  // namespace velorin
