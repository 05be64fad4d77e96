#pragma once

// Start at login through an XDG autostart entry:
// <config home>/autostart/<identifier>.desktop, which starts the program
// with "--hidden". The entry counts as on when the file exists and does not
// say Hidden=true.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home,
                                           std::string_view identifier);

// Whether the entry is on. A file that cannot be read counts as off.
bool autostart_enabled(const std::filesystem::path& entry);

// The text of the entry for the program at `executable` (an absolute path).
// Fails for a path that an entry cannot hold (a line break).
Result<std::string, std::string> autostart_entry_text(std::string_view name,
                                                      const std::filesystem::path& executable);

// Writes the entry. Returns the error text.
Status<std::string> enable_autostart(const std::filesystem::path& entry, std::string_view name,
                                     const std::filesystem::path& executable);

// Removes the entry; an absent entry is no error.
Status<std::string> disable_autostart(const std::filesystem::path& entry);

}  // namespace velorin
