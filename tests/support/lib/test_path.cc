/*
 * Builds PATH folders out of links to system programs. Both linking functions and system_program()
 * look names up through find_system_program(), which refuses the agents' tools before it touches
 * the disk. They differ on a name that is not found: system_program() and link_system_programs()
 * throw, while link_shell_utilities() passes over it.
 */
#include "support/test_path.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velorin::testing {
namespace fs = std::filesystem;
namespace {

// Only what the distribution installs: /usr/local/bin is where the agents'
// installers (and a user's own builds) put programs.
constexpr std::array<std::string_view, 2> kSystemFolders = {"/usr/bin", "/bin"};

// Never linked, whatever a caller asks: these names are the agents' tools and
// their package managers, which a test plays with the fake agent.
constexpr std::array<std::string_view, 6> kAgentTools = {"claude", "codex", "omp",
                                                         "bun",    "npm",   "brew"};

// A name added here that a machine lacks is left out without an error, so a test that depends on
// one should ask for it through link_system_programs().
constexpr std::string_view kShellUtilities[] = {
    "sh",      "bash",     "env",      "cat",      "sleep",  "echo",      "printf", "true",
    "false",   "test",     "ls",       "rm",       "rmdir",  "mkdir",     "cp",     "mv",
    "ln",      "chmod",    "touch",    "head",     "tail",   "tr",        "wc",     "cut",
    "sort",    "uniq",     "tee",      "sed",      "grep",   "awk",       "find",   "xargs",
    "dirname", "basename", "readlink", "realpath", "id",     "kill",      "ps",     "date",
    "seq",     "yes",      "timeout",  "setsid",   "stat",   "od",        "dd",     "pwd",
    "git",     "curl",     "tar",      "gzip",     "mktemp", "sha256sum", "stty",
};

// Example: "npm" gives nullopt even where /usr/bin/npm exists, so system_program("npm") throws.
std::optional<fs::path> find_system_program(std::string_view name) {
  for (std::string_view agent : kAgentTools) {
    if (name == agent) return std::nullopt;
  }
  for (std::string_view folder : kSystemFolders) {
    fs::path candidate = fs::path(folder) / name;
    std::error_code error;
    // Follows links, so a /bin/sh that links to another shell counts while a dangling link or a
    // folder does not. The error code turns a failed lookup into a step to the next folder.
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

void link_into(const fs::path& folder, std::string_view name, const fs::path& program) {
  const fs::path link = folder / name;
  std::error_code error;
  // create_symlink fails on an existing name, so the old entry goes first; this removes a link
  // itself, not the program it points to.
  fs::remove(link, error);
  fs::create_symlink(program, link);
}

}  // namespace

fs::path system_program(std::string_view name) {
  if (auto found = find_system_program(name)) return *found;
  throw std::runtime_error("the test needs the system program " + std::string(name) +
                           " in /usr/bin or /bin");
}

fs::path link_system_programs(const fs::path& folder,
                              std::initializer_list<std::string_view> names) {
  fs::create_directories(folder);
  // Throws at the first missing program; links made before it stay in `folder`.
  for (std::string_view name : names) link_into(folder, name, system_program(name));
  return folder;
}

fs::path link_shell_utilities(const fs::path& folder) {
  fs::create_directories(folder);
  for (std::string_view name : kShellUtilities) {
    if (auto found = find_system_program(name)) link_into(folder, name, *found);
  }
  return folder;
}

}  // namespace velorin::testing
