/*
 * Turns the command line into a start mode with its flags, and supplies the usage text. Arguments
 * are checked one by one and gathered as flags, and the mode is chosen only after the last one, so
 * the order of known options does not matter. Both usage texts are built at compile time, so the
 * views handed out stay valid for the whole run.
 */
#include "main/start_options.h"

#include <algorithm>
#include <array>

namespace velorin {

namespace {

constexpr std::string_view kModesUsage =
    "usage: velorin [--hidden]                 start the desktop application\n"
    "                                          (--hidden: with its window hidden)\n"
    "       velorin --scan-json [--production] print the scan report as JSON\n"
    "                                          (--production: of the release's data)\n"
    "       velorin --cleanup                  remove what Velorin added to the agents\n"
    "                                          and delete its own data\n"
    "       velorin --help                     print this text\n";
constexpr std::string_view kAutomationUsage =
    "       velorin --automation [--hidden]    the desktop application, for WebKitWebDriver\n"
    "                                          to drive (a test build's option)\n";

// Both parts, in one text: start_usage hands out a view of it.
constexpr auto kFullUsage = [] {
  // Sized to the exact sum, with no terminating null: readers must go by the length.
  std::array<char, kModesUsage.size() + kAutomationUsage.size()> text{};
  std::copy(kModesUsage.begin(), kModesUsage.end(), text.begin());
  std::copy(kAutomationUsage.begin(), kAutomationUsage.end(), text.begin() + kModesUsage.size());
  return text;
}();

// A name added here needs its own line in the loop of read_start_options too: without one it is
// accepted and changes nothing.
constexpr std::array<std::string_view, 6> kOptions = {"--scan-json", "--production", "--cleanup",
                                                      "--hidden",    "--help",       "-h"};

// "--automation" is given by WebKitWebDriver's session to the desktop start.
bool known(std::string_view arg, bool automation_accepted) {
  return std::find(kOptions.begin(), kOptions.end(), arg) != kOptions.end() ||
         (automation_accepted && arg == "--automation");
}

}  // namespace

StartOptions read_start_options(std::span<const std::string> args, bool automation_accepted) {
  StartOptions options;
  bool scan_json = false;
  bool cleanup = false;
  bool help = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!known(arg, automation_accepted)) {
      // Flags read earlier stay set: with "--hidden --foo", hidden is already true here, so
      // callers must go by the mode.
      options.mode = StartMode::Refused;
      options.refused = arg;
      return options;
    }
    scan_json = scan_json || arg == "--scan-json";
    cleanup = cleanup || arg == "--cleanup";
    help = help || arg == "--help" || arg == "-h";
    options.production = options.production || arg == "--production";
    options.hidden = options.hidden || arg == "--hidden";
    options.automation = options.automation || arg == "--automation";
  }
  // Help wins over the scan and the scan over the clean-up, so "--cleanup --help" deletes nothing.
  // A flag alone, such as "--production", leaves the default, Desktop.
  if (help) {
    options.mode = StartMode::Help;
  } else if (scan_json) {
    options.mode = StartMode::ScanJson;
  } else if (cleanup) {
    options.mode = StartMode::Cleanup;
  }
  return options;
}

std::string_view start_usage() {
  if (!kWindowAutomationAccepted) return kModesUsage;
  return std::string_view(kFullUsage.data(), kFullUsage.size());
}

}  // namespace velorin
