#include "main/entry.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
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
#include "platform/file_kind.h"
#include "platform/folders.h"
#include "platform/login_path.h"
#include "platform/proc.h"
#include "records/replies.h"
#include "removal/cleanup.h"
#include "scan/codex_homes.h"
#include "scan/findings.h"
#include "scan/scan.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

// The session bus's address, without ever launching a bus: the address
// variable, else the user's bus socket in the runtime folder.
std::optional<std::string> session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return std::string(address);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  std::string socket = (fs::path(runtime) / "bus").string();
  struct stat st {};
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

}  // namespace

bool has_flag(std::span<const std::string> args, std::string_view flag) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == flag; });
}

bool has_production_flag(std::span<const std::string> args) {
  return has_flag(args, "--production");
}

bool desktop_instance_running(std::string_view identifier) {
  auto address = session_bus_address();
  if (!address) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  std::string name(identifier);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &error);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  } else {
    g_clear_error(&error);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return owned;
}

Result<Snapshot, std::string> load_startup_files(const fs::path& home,
                                                 const fs::path& config_folder) {
  LoadedSettings loaded = load_settings_file(config_folder / "settings.json", home);
  auto validations = load_validations(config_folder / "validations.json");
  if (!validations.ok()) return Err{validations.error()};
  Snapshot snapshot;
  try {
    snapshot = build_snapshot(ScanInput{home, std::move(loaded.settings), std::move(loaded.error)});
  } catch (const std::exception& e) {
    return Err{translate("the scan crashed: {}", e.what())};
  } catch (...) {
    return Err{translate("the scan crashed: {}", "unknown failure")};
  }
  apply_validations(snapshot.findings, *validations);
  return snapshot;
}

int run_scan_json(std::string_view identifier, bool production) {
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
  auto home = home_folder();
  auto folder = app_config_folder(identifier);
  if (!home || !folder) {
    print_line(stderr, "cannot find the home or config folder");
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
    return 1;
  }
  if (desktop_instance_running(identifier)) {
    print_line(stderr,
               "warning: Velorin is running and puts its wiring back within seconds; quit it "
               "to keep this clean-up");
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
  for (const auto& line : report.done) print_line(stdout, line);
  for (const auto& line : report.failed) print_line(stderr, line);
  return report.failed.empty() ? 0 : 1;
}

int run_app(std::span<const std::string> args, const DesktopRunner& desktop) {
  ignore_sigpipe();
  const std::string identifier = VELORIN_BUILD_IDENTIFIER;
  const StartOptions options = read_start_options(args);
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
  return desktop(DesktopLaunch{identifier, options.hidden});
}

}  // namespace velorin
