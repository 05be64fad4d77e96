/*
 * Checks the commands that update an installed tool and the one that runs its maker's install
 * script. Update commands come from a pair of host and install method, and may be absent. For the
 * installer, the address of a host goes into a curl pipeline, and that text becomes an argument of
 * bash, whose path the test can supply. Commands are compared in full, so a changed flag, address
 * or order of arguments fails here.
 */
#include "agents/update_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using testing::TempDir;

TEST(UpdateCommand, EveryHostAndInstallMethod) {
  struct Case {
    Host host;
    InstallMethod method;
    // For Host::Omp the install method makes no difference, so even Unknown has a command; the
    // other two hosts expect nullopt there.
    std::optional<std::string> command;  // program and arguments, blank-separated
  };
  const std::vector<Case> cases = {
      {Host::Claude, InstallMethod::Npm, "npm install -g @anthropic-ai/claude-code@latest"},
      {Host::Claude, InstallMethod::Native, "claude update"},
      {Host::Claude, InstallMethod::Brew, "brew upgrade claude-code"},
      {Host::Claude, InstallMethod::Bun, "bun add -g @anthropic-ai/claude-code@latest"},
      {Host::Claude, InstallMethod::Unknown, std::nullopt},
      {Host::Codex, InstallMethod::Npm, "npm install -g @openai/codex@latest"},
      {Host::Codex, InstallMethod::Native, "codex update"},
      {Host::Codex, InstallMethod::Brew, "brew upgrade codex"},
      {Host::Codex, InstallMethod::Bun, "bun add -g @openai/codex@latest"},
      {Host::Codex, InstallMethod::Unknown, std::nullopt},
      {Host::Omp, InstallMethod::Npm, "omp update"},
      {Host::Omp, InstallMethod::Native, "omp update"},
      {Host::Omp, InstallMethod::Brew, "omp update"},
      {Host::Omp, InstallMethod::Bun, "omp update"},
      {Host::Omp, InstallMethod::Unknown, "omp update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(host_label(c.host)) + " " + std::string(json::enum_name(c.method)));
    auto command = update_command(c.host, c.method);
    // Stays nullopt when there is no command, so the comparison below checks the presence of a
    // command as well as its text.
    std::optional<std::string> joined;
    if (command) {
      joined = command->program;
      for (const auto& arg : command->args) *joined += " " + arg;
    }
    EXPECT_EQ(joined, c.command);
  }
}

TEST(InstallerCommand, BashRunsTheMakersScriptWithPipefail) {
  struct Case {
    Host host;
    std::string address;  // the maker's
    std::string shell;
  };
  const std::vector<Case> cases = {
      {Host::Claude, "https://claude.ai/install.sh", "bash"},
      {Host::Codex, "https://chatgpt.com/codex/install.sh", "sh"},
      {Host::Omp, "https://omp.sh/install", "sh"},
  };
  TempDir dir;
  // An ordinary file is enough to stand in for bash, since the test only compares the command
  // built around its path.
  testing::write_file(dir / "bash", "#!/bin/sh\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(installer_address(c.host, ""), c.address);
    // This build's address: the maker's, or the test build's base with the
    // same path.
    const std::string address = installer_address(c.host, VELORIN_BUILD_INSTALLER_BASE);
    if (std::string_view(VELORIN_BUILD_INSTALLER_BASE).empty()) {
      EXPECT_EQ(address, c.address);
    }
    const std::string text = "curl -fsSL " + address + " | " + c.shell;
    EXPECT_EQ(installer_text(c.host), text);
    auto command = installer_command_at(c.host, dir / "bash");
    ASSERT_TRUE(command) << command.error();
    // The whole pipeline is a single argument after -c. Without pipefail its exit status would be
    // that of the shell reading the script, so a failed curl that delivers nothing would still
    // look like success.
    EXPECT_EQ(*command, (ToolCommand{(dir / "bash").string(), {"-o", "pipefail", "-c", text}}));
  }
  if (std::filesystem::is_regular_file("/bin/bash")) {
    auto real = installer_command(Host::Omp);
    ASSERT_TRUE(real);
    EXPECT_EQ(real->program, "/bin/bash");
  }
}

TEST(InstallerCommand, ABaseAddressKeepsTheScriptsPaths) {
  EXPECT_EQ(installer_address(Host::Claude, "http://127.0.0.1:8080"),
            "http://127.0.0.1:8080/install.sh");
  // This base ends in a slash and the next one does not; either way exactly one slash stands
  // before the script's path.
  EXPECT_EQ(installer_address(Host::Codex, "http://installers.test/"),
            "http://installers.test/codex/install.sh");
  EXPECT_EQ(installer_address(Host::Omp, "http://installers.test"),
            "http://installers.test/install");
}

TEST(InstallerCommand, NoBashNoInstaller) {
  TempDir dir;
  std::filesystem::create_directories(dir / "folder");
  // A folder exists but is no regular file, so existence alone does not count. The message names
  // /bin/bash whatever path was tried.
  for (const auto& bash : {dir / "missing", dir / "folder"}) {
    SCOPED_TRACE(bash.string());
    auto command = installer_command_at(Host::Claude, bash);
    ASSERT_FALSE(command);
    EXPECT_EQ(command.error(), "Velorin cannot find /bin/bash, which runs the installer.");
  }
}

}  // namespace
}  // namespace velorin
