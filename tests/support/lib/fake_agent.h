#pragma once

// Driving the fake agent (tests/support/fake-agent): a program that plays
// claude, codex, omp, npm, bun or brew by the name it is run under, follows a
// scenario file and records every run. The scenario format is described at
// the top of fake_agent.cc.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorin::testing {

// The built fake agent program.
std::filesystem::path fake_agent_program();

// Makes `folder`/`name` a link to the fake agent, so that running it plays
// `name`. Returns the link's path.
std::filesystem::path install_fake_tool(const std::filesystem::path& folder, std::string_view name);

// The environment pairs that make the fake agent follow `scenario` and append
// its records to `record`.
std::vector<std::pair<std::string, std::string>> fake_agent_env(
    const std::filesystem::path& scenario, const std::filesystem::path& record);

// One run of the fake agent as it recorded itself.
struct FakeRun {
  pid_t pid = 0;
  std::string cwd;
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> stdin_bytes;  // when the scenario read standard input
  std::vector<pid_t> sleepers;             // grandchildren left by spawn-sleeper
};

// Writes an executable file (a script with its "#!" line), creating its
// folders.
void write_script(const std::filesystem::path& file, std::string_view text);

// Writes a fake login shell for SHELL: it insists on being run as a login,
// interactive shell with one command (-l -i -c COMMAND), greets like a
// start-up file would, runs `extra` (shell lines, may be empty) and then the
// command with PATH set to `path_value`. Fixture homes point SHELL at one so
// that no test runs the real login shell.
void write_fake_login_shell(const std::filesystem::path& file, std::string_view path_value,
                            std::string_view extra = "");

// The runs in a record file, in the order they started.
std::vector<FakeRun> read_fake_runs(const std::filesystem::path& record);

}  // namespace velorin::testing
