#pragma once

// Where the running program is installed. `make install PREFIX=...` puts a
// self-contained folder <prefix>/lib/velorin holding the marker file
// velorin-install.json, beside a launcher entry and icons under
// <prefix>/share. The installation is the first folder, from the running
// executable upwards, that holds the marker; a folder's name never counts,
// and the build folder holds no marker, so a program run from the build is
// no installation.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velorin {

inline constexpr std::string_view kInstallMarker = "velorin-install.json";
// The desktop part of the program: a module beside the executable in an
// installation as in the build folder, loaded only for a desktop start.
inline constexpr std::string_view kDesktopModuleFile = "velorin-desktop.so";

struct InstallLocation {
  std::filesystem::path folder;  // the folder holding the marker
  bool operator==(const InstallLocation&) const = default;
};

// Walks up from `executable` (the path itself first, then each parent) to
// the first folder holding the marker as a regular file, or "Velorin is not
// running from an installation, so it cannot uninstall itself.".
Result<InstallLocation, std::string> locate_installation_from(
    const std::filesystem::path& executable);

// The running program's own executable (/proc/self/exe), or the system's
// text when it cannot be read.
Result<std::filesystem::path, std::string> own_executable();

// The same from the own executable; "Cannot find where Velorin is installed:
// {}" when that cannot be read.
Result<InstallLocation, std::string> locate_installation();

// The launcher entry and the icons `make install` put beside an
// installation at <prefix>/lib/velorin, in that order; none for a folder
// laid out otherwise.
std::vector<std::filesystem::path> installation_desktop_files(const InstallLocation& location,
                                                              std::string_view identifier);

}  // namespace velorin
