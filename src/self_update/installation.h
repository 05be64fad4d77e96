#pragma once

// The installation folder the program runs from, its replacement by a new
// release's archive, and the restart into it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/installation.h"  // kInstallMarker, kDesktopModuleFile

namespace velorin {

// The program an installation is started with.
inline constexpr std::string_view kMainProgram = "velorin";

// The nearest folder at or above `start` that holds the marker as a
// regular file; none when there is none.
std::optional<std::filesystem::path> find_installation_from(const std::filesystem::path& start);

// The installation of the running executable (/proc/self/exe), if any.
std::optional<std::filesystem::path> find_own_installation();

// Replaces `installation` with the installation held in `archive` (a
// .tar.gz whose root, or whose one top folder, holds the marker, the main
// program and the desktop module): extracts it into a fresh folder beside the installation,
// swaps the two by rename and removes the old one. Until the swap the
// installation is untouched; a failed swap leaves it in place. The error is
// English.
Status<std::string> replace_installation(const std::filesystem::path& installation,
                                         std::string_view archive);

// The same replacement from an archive file, which stays where it is.
Status<std::string> replace_installation_from_file(const std::filesystem::path& installation,
                                                   const std::filesystem::path& archive_file);

// Starts the main program of `installation` in place of this process. The
// desktop's single-instance name is given up first, so that the new process
// takes it instead of handing over to this one. Returns only on failure,
// with the English error.
std::string restart_into(const std::filesystem::path& installation);

}  // namespace velorin
