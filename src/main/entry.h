#pragma once

// The program's main routine and its start modes. The command line is read
// before anything of the desktop exists: "--scan-json" prints a scan report
// and "--cleanup" removes what the program added to the agents; both run
// without a display or a session bus and never apply the language setting
// (their texts are English). The scan report can run beside a desktop
// instance; the clean-up refuses to, on whatever session bus the instance
// runs (platform/instance_lock.h). Without a mode
// flag the desktop starts, with the main window hidden under "--hidden".
// "--help" prints the usage; an argument that is no option of the program
// is refused with the usage on standard error and exit status 2
// (start_options.h).

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/snapshot.h"

namespace velorin {

// What the desktop start hands to the desktop shell.
struct DesktopLaunch {
  std::string identifier;
  bool hidden = false;      // keep the main window hidden (start at login)
  bool automation = false;  // let WebKitWebDriver drive the page
};

// Runs the desktop application until it ends; returns the exit status.
using DesktopRunner = std::function<int(const DesktopLaunch&)>;

// The main routine. `args` are the command-line arguments, the program path
// first. Returns the process's exit status.
int run_app(std::span<const std::string> args, const DesktopRunner& desktop);

// The "--scan-json" mode for the config folder of `identifier`: the report on
// standard output and 0, or one line on standard error and 1. With
// `production` a missing config folder is reported as such.
int run_scan_json(std::string_view identifier, bool production);

// Loads settings.json (a problem with it becomes a finding of the scan) and
// validations.json (a problem with it is the error) from the config folder,
// scans without touching the wiring and applies the approvals.
Result<Snapshot, std::string> load_startup_files(const std::filesystem::path& home,
                                                 const std::filesystem::path& config_folder);

// The "--cleanup" mode for `identifier`: each step done on standard output,
// each failed step on standard error; 1 when any failed, else 0.
int run_cleanup(std::string_view identifier);

}  // namespace velorin
