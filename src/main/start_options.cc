#include "main/start_options.h"

#include <algorithm>
#include <array>

namespace velorin {

namespace {

constexpr std::string_view kUsage =
    "usage: velorin [--hidden]                 start the desktop application\n"
    "                                          (--hidden: with its window hidden)\n"
    "       velorin --scan-json [--production] print the scan report as JSON\n"
    "                                          (--production: of the release's data)\n"
    "       velorin --cleanup                  remove what Velorin added to the agents\n"
    "                                          and delete its own data\n"
    "       velorin --help                     print this text\n";

// "--automation" is given by WebKitWebDriver's session to the desktop start.
constexpr std::array<std::string_view, 7> kOptions = {
    "--scan-json", "--production", "--cleanup", "--hidden", "--automation", "--help", "-h"};

bool known(std::string_view arg) {
  return std::find(kOptions.begin(), kOptions.end(), arg) != kOptions.end();
}

}  // namespace

StartOptions read_start_options(std::span<const std::string> args) {
  StartOptions options;
  bool scan_json = false;
  bool cleanup = false;
  bool help = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!known(arg)) {
      options.mode = StartMode::Refused;
      options.refused = arg;
      return options;
    }
    scan_json = scan_json || arg == "--scan-json";
    cleanup = cleanup || arg == "--cleanup";
    help = help || arg == "--help" || arg == "-h";
    options.production = options.production || arg == "--production";
    options.hidden = options.hidden || arg == "--hidden";
  }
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
  return kUsage;
}

}  // namespace velorin
