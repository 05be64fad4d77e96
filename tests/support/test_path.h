#pragma once

// The PATH a test gives the program under test, its children and its fake
// login shell: folders the test owns, holding the test's own fake tools and
// links to the few system programs it needs. Never the inherited PATH and
// never a folder where the agents' tools get installed (/usr/local/bin, or
// /usr/bin where a global npm install puts them), so that a machine with
// Claude Code, Codex or OMP installed tests like one without.

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace velorin::testing {

// The variable through which a debug build's tool search takes its system
// folders (/usr/local/bin and the like) from the test.
inline constexpr const char* kSystemToolFoldersVariable = "VELORIN_SYSTEM_TOOL_FOLDERS";

// The absolute path of a system program (sh, git, curl, ...), looked up in
// the distribution's own folders /usr/bin and /bin, where an agent's tool
// of the same name cannot stand in for it. Throws std::runtime_error naming
// the program when neither holds it.
std::filesystem::path system_program(std::string_view name);

// Makes `folder` (created when missing) hold a link to each named system
// program and returns it, ready to stand in a PATH value.
std::filesystem::path link_system_programs(const std::filesystem::path& folder,
                                           std::initializer_list<std::string_view> names);

// Links the shell utilities a test's scripts and the program's children
// commonly run (sh, bash, env, coreutils, grep, sed, git, curl, tar, ...)
// into `folder`, leaving out those this machine lacks, and returns it.
std::filesystem::path link_shell_utilities(const std::filesystem::path& folder);

}  // namespace velorin::testing
