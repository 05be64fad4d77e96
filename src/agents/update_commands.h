#pragma once

// The command lines that bring an agent's tool up to date or install it.
// The update command of a host and install method is `update_command`
// (agents/tools.h); the installer is the maker's published script piped
// into a shell, run by bash so that a failed download fails the whole line.

#include <filesystem>
#include <string>

#include "agents/tools.h"
#include "base/result.h"
#include "records/host.h"

namespace velorin {

// "/bin/bash" with "-o", "pipefail", "-c" and the host's installer text, or
// the translated error when "/bin/bash" is not a regular file.
Result<ToolCommand, std::string> installer_command(Host host);

// The same with the shell looked for at `bash` instead of "/bin/bash".
Result<ToolCommand, std::string> installer_command_at(Host host, const std::filesystem::path& bash);

}  // namespace velorin
