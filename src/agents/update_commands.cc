#include "agents/update_commands.h"

#include <sys/stat.h>

#include "base/i18n.h"

namespace velorin {

Result<ToolCommand, std::string> installer_command_at(Host host, const std::filesystem::path& bash) {
  struct stat st {};
  if (::stat(bash.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Err{translate("Velorin cannot find /bin/bash, which runs the installer.")};
  }
  return ToolCommand{bash.string(), {"-o", "pipefail", "-c", installer_text(host)}};
}

Result<ToolCommand, std::string> installer_command(Host host) {
  return installer_command_at(host, "/bin/bash");
}

}  // namespace velorin
