/*
 * Finds the installed folder by climbing from the executable's path to the first folder with the
 * marker, then derives the launcher files that belong to it. The climb works on the path's text
 * and touches the disk just for the marker test. Nothing is cached, so a later call looks again.
 */
#include "platform/installation.h"

#include <sys/stat.h>

#include <system_error>

#include "base/i18n.h"
#include "base/os_error.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

// A symbolic link named like the marker does not count, since lstat looks at the link itself; a
// failed lstat reads as no marker.
bool holds_marker(const fs::path& folder) {
  struct stat st {};
  return ::lstat((folder / std::string(kInstallMarker)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<InstallLocation, std::string> locate_installation_from(const fs::path& executable) {
  fs::path current = executable.lexically_normal();
  while (true) {
    if (holds_marker(current)) return InstallLocation{current};
    fs::path parent = current.parent_path();
    // The root is its own parent and a bare relative name has an empty one; either ends the climb.
    if (parent == current || parent.empty()) break;
    current = std::move(parent);
  }
  return Err{
      translate("Velorin is not running from an installation, so it cannot uninstall itself.")};
}

Result<fs::path, std::string> own_executable() {
  std::error_code ec;
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Err{os_error_text(ec.value())};
  return executable;
}

Result<InstallLocation, std::string> locate_installation() {
  auto executable = own_executable();
  if (!executable) {
    return Err{translate("Cannot find where Velorin is installed: {}", executable.error())};
  }
  return locate_installation_from(*executable);
}

std::vector<fs::path> installation_desktop_files(const InstallLocation& location,
                                                 std::string_view identifier) {
  const fs::path folder = location.folder.lexically_normal();
  // Only the layout `make install` makes names files outside the folder:
  // <prefix>/lib/velorin.
  if (identifier.empty() || folder.filename() != "velorin" ||
      folder.parent_path().filename() != "lib") {
    return {};
  }
  // /usr/local/lib/velorin gives /usr/local/share; the paths are composed without checking that
  // the files exist.
  const fs::path share = folder.parent_path().parent_path() / "share";
  const std::string name(identifier);
  std::vector<fs::path> files{share / "applications" / (name + ".desktop")};
  for (const char* size : {"32x32", "128x128", "256x256"}) {
    files.push_back(share / "icons" / "hicolor" / size / "apps" / (name + ".png"));
  }
  return files;
}

}  // namespace velorin
