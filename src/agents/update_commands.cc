/*
 * Wraps the host's installer line in a bash command, after checking that the shell exists.
 */
#include "agents/update_commands.h"

#include <sys/stat.h>

#include "base/i18n.h"
#include "platform/file_kind.h"

namespace velorin {

Result<ToolCommand, std::string> installer_command_at(Host host,
                                                      const std::filesystem::path& bash) {
  if (!is_file_following_links(bash)) {
    return Err{translate("Velorin cannot find /bin/bash, which runs the installer.")};
  }
  // The whole line is one argument, so bash itself parses the pipe.
  return ToolCommand{bash.string(), {"-o", "pipefail", "-c", installer_text(host)}};
}

Result<ToolCommand, std::string> installer_command(Host host) {
  return installer_command_at(host, "/bin/bash");
}

}  // namespace velorin
