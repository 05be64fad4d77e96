#pragma once

// The user's login shell is asked once for its PATH, because a desktop start
// inherits a bare PATH that rarely holds the folders where the agents' tools,
// git and the package managers live. Tool searches combine that answer with
// this process's PATH and a few fixed per-user and system folders.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/proc.h"

namespace velorin {

// Brackets the PATH value in the login shell's output, so that whatever the
// shell's start-up files print around it is passed over.
inline constexpr std::string_view kLoginPathMarker = "__VELORIN_PATH__";

// The login shell probe's time-out.
inline constexpr std::chrono::seconds kLoginShellTimeout{5};

// How long ending the probe waits for the shell's process group to be gone.
inline constexpr std::chrono::seconds kLoginShellEndBound{2};

// Starts the thread "login-path", which asks the login shell for its PATH
// while the desktop starts; tool searches made meanwhile wait for the answer.
// Without it the first tool search asks the shell itself. Started only by a
// start that is going to run: the shell runs the user's whole profile.
void adopt_login_shell_path();

// The program is ending: a probe still running is ended with every process
// of its group, and any later one starts nothing (its answer is empty).
// Returns once no probe runs, or past `kLoginShellEndBound`: a probe left
// then leads a kept child group, which end_child_groups kills with the
// others. Safe from any thread.
void end_login_shell_probe();

// The login shell: SHELL when set and not empty, else the account's shell,
// else /bin/sh.
std::string login_shell_program();

// Runs the login shell (login, interactive, one command) and gives the
// absolute folders of its PATH in order; empty and relative entries are
// dropped. Every failure gives the empty list; a failed run is reported on
// standard error as "cannot read the login shell's PATH: {}".
std::vector<std::filesystem::path> login_shell_path();

// The absolute folders of the PATH value found between the first two markers
// of a shell's output; the empty list without two markers.
std::vector<std::filesystem::path> path_entries_in_shell_output(std::string_view output);

// The login shell's PATH folders, computed once per process and never again
// (also when the probe failed). The first caller runs the probe; callers that
// arrive meanwhile wait for it.
const std::vector<std::filesystem::path>& login_path_entries();

// The absolute folders of a PATH value, in order. Empty and relative entries
// are never searched: they would make a tool search depend on the current
// folder.
std::vector<std::filesystem::path> absolute_path_entries(std::string_view path_value);

// The three lists in order, each folder once. Folders are equal when their
// components are ("/usr/bin/" and "/usr//bin" equal "/usr/bin"); letter case
// counts and links are not resolved. The first spelling met is kept.
std::vector<std::filesystem::path> merge_path_entries(
    const std::vector<std::filesystem::path>& first,
    const std::vector<std::filesystem::path>& second,
    const std::vector<std::filesystem::path>& third);

// The first folder/name that is a file (or a link to one); folders and
// broken links of that name are passed over. Executable bits play no part.
std::optional<std::filesystem::path> find_in_folders(
    const std::vector<std::filesystem::path>& folders, std::string_view name);

// The system folders every tool search looks in: /opt/homebrew/bin and
// /usr/local/bin. A debug build takes them from the environment variable
// VELORIN_SYSTEM_TOOL_FOLDERS instead when it is set (a PATH value; empty
// means none), so that the test suite can run the program on a machine that
// has the agents' tools installed there; a release build never reads it.
std::vector<std::filesystem::path> system_tool_folders();

// Where a tool is looked for, in this order: the login shell's PATH, this
// process's PATH, then ~/.local/bin, ~/.bun/bin, ~/.cargo/bin,
// ~/.claude/local, the system tool folders and ~/.npm-global/bin.
std::vector<std::filesystem::path> tool_search_folders(const std::filesystem::path& home);

// The full path of the first file named `name` in the search folders.
std::optional<std::filesystem::path> find_tool(std::string_view name,
                                               const std::filesystem::path& home);

// The PATH value for a tool's child process: the tool's own folder, then the
// login shell's and this process's PATH folders, each once. Fails when a
// folder holds ":", which a PATH value cannot carry.
Result<std::string, std::string> tool_path(const std::filesystem::path& program);

// `run_with_timeout` with PATH set to `tool_path` of the program. When that
// PATH cannot be formed nothing is started and the run fails with an error of
// the invalid-input kind.
Result<RunOutput, RunError> run_tool_with_timeout(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  std::chrono::milliseconds timeout);

}  // namespace velorin
