#pragma once

// The program's command line: which start mode it asks for. Every argument
// is one of the known options, matched whole (letter case and length
// included), wherever it stands; anything else is refused with the usage
// rather than read as a desktop start, so a typo never opens the window.

#include <span>
#include <string>
#include <string_view>

namespace velorin {

enum class StartMode {
  Desktop,   // no mode flag: the desktop application
  ScanJson,  // "--scan-json": the scan report, whatever else is given
  Cleanup,   // "--cleanup"
  Help,      // "--help" or "-h": the usage on standard output
  Refused,   // an argument that is no option of the program
};

struct StartOptions {
  StartMode mode = StartMode::Desktop;
  bool production = false;  // "--production", read by the scan report only
  bool hidden = false;      // "--hidden": the desktop start keeps its window hidden
  bool automation = false;  // "--automation": WebKitWebDriver may drive the page
  std::string refused;      // the first argument that is no option (mode Refused)
};

// Whether this build takes "--automation": debug builds, and builds made for
// the benchmarks that drive a release window. A release build refuses it
// like any other unknown argument, so nothing can drive its page.
#if !defined(NDEBUG) || defined(VELORIN_WINDOW_AUTOMATION)
inline constexpr bool kWindowAutomationAccepted = true;
#else
inline constexpr bool kWindowAutomationAccepted = false;
#endif

// Reads the arguments, the program path first; "--automation" is an option
// only where `automation_accepted`.
StartOptions read_start_options(std::span<const std::string> args, bool automation_accepted);

// The short usage naming the start modes, ending with a line break; it names
// "--automation" where the build takes it.
std::string_view start_usage();

}  // namespace velorin
