#pragma once

// The agents' command-line tools (claude, codex, omp): where the tool lies,
// how it was installed, which version it reports, whether the user is signed
// in, and the ToolStatus every host record of a Snapshot carries.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/host.h"
#include "records/host_record.h"

namespace velorin {

// The command searched for the host's tool: "claude", "codex" or "omp".
std::string_view tool_command(Host host);

// What detection finds on the machine.
struct ToolDetection {
  std::optional<std::filesystem::path> executable{};  // as the tool search found it
  std::optional<std::string> version{};
  std::optional<std::string> error{};  // translated
  InstallMethod install_method = InstallMethod::Unknown;
  SignIn sign_in{};
};

// The result of one latest-version check.
struct LatestCheck {
  std::string checked_at;
  std::optional<std::string> latest{};
  std::optional<std::string> error{};
};

// Finds the host's tool, reads its version ("--version", 5 s), its install
// method from where it lies and, for Claude Code and Codex, its sign-in
// state (10 s). Never fails: problems end up in the fields.
ToolDetection detect_tool(Host host, const std::filesystem::path& home);

// The ToolStatus of a detection, completed with a latest-version check when
// one is given.
ToolStatus finish_tool_status(Host host, const ToolDetection& detection,
                              const std::optional<LatestCheck>& latest);

// Puts a check's latest version and time into the status and decides
// whether an update is available (strict semantic versions only). A
// detection error is never replaced by the check's error.
void apply_latest_version(ToolStatus& status, const LatestCheck& check);

// The scan's probe of one tool: detection, then the status without a
// latest-version check.
ToolStatus probe_tool_thread(Host host, const std::filesystem::path& home);

// How the tool at `found` (as found) and `canonical` (links resolved, when
// that worked) was installed; `node_modules_beside` tells whether the folder
// holding `found` has a "node_modules" subfolder.
InstallMethod classify_install_method(const std::filesystem::path& found,
                                      const std::optional<std::filesystem::path>& canonical,
                                      bool node_modules_beside);

// The version in a tool's "--version" output: the first match of the version
// pattern in the first non-blank line, or that whole trimmed line; none when
// every line is blank.
std::optional<std::string> version_from_output(std::string_view output);

// The first match of the version pattern in `text`.
std::optional<std::string> find_version(std::string_view text);

// Sign-in answers: `claude auth status` (standard output) and
// `codex login status` (both outputs).
SignIn claude_sign_in(std::string_view stdout_text);
SignIn codex_sign_in(std::string_view stdout_text, std::string_view stderr_text);

// Semantic Versioning 2.0.0 precedence, with build metadata as the final
// tie-breaker: negative, zero or positive; none when either text is not a
// strict semantic version (no leading "v", no blanks, no leading zeros).
std::optional<int> compare_semver(std::string_view a, std::string_view b);

// An update command: the program's bare name and its arguments.
struct ToolCommand {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const ToolCommand&) const = default;
};

// The command that updates the host's tool installed by `method`, if the
// program knows one.
std::optional<ToolCommand> update_command(Host host, InstallMethod method);

// The address of the host's installer script: its maker's, or, given a
// base address (a test build's), the script's path under that base.
std::string installer_address(Host host, std::string_view base);

// "curl -fsSL {script address} | {shell}": the shell command line that
// installs the host's tool, shown to the user and run as it stands. The
// address is this build's (VELORIN_BUILD_INSTALLER_BASE, empty in a
// release).
std::string installer_text(Host host);

}  // namespace velorin
