#pragma once

// A fixture home laid out under one test folder, as the tests that run
// velorin-cmd as a process of its own give it: home/, config/, data/ and
// cache/ beside each other, no agent tools anywhere and a login shell that
// answers at once.

#include <spawn.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_setup.h"
#include "support/test_path.h"

namespace velorin::testing {

inline std::vector<std::string> velorin_cmd_environment(const std::filesystem::path& dir) {
  return {
      "HOME=" + (dir / "home").string(),
      "XDG_CONFIG_HOME=" + (dir / "config").string(),
      "XDG_DATA_HOME=" + (dir / "data").string(),
      "XDG_CACHE_HOME=" + (dir / "cache").string(),
      "PATH=" + (dir / "bin").string(),
      std::string(kSystemToolFoldersVariable) + "=" + (dir / "system-tools").string(),
      "SHELL=/bin/false",
      "LANG=C",
  };
}

// A velorin-cmd run in the fixture home under `dir`: the program, its
// arguments after the program's own name, and its environment, the home's
// variables first and then `extra_env` (an entry of which replaces the
// home's entry of the same name).
struct VelorinCmdLine {
  std::string program = std::string(VELORIN_BINARY_DIR) + "/velorin-cmd";
  std::vector<std::string> args;
  std::vector<std::string> env;

  VelorinCmdLine(const std::filesystem::path& dir, std::vector<std::string> arguments,
                 const std::vector<std::string>& extra_env = {})
      : args(std::move(arguments)), env(velorin_cmd_environment(dir)) {
    args.insert(args.begin(), program);
    for (const std::string& entry : extra_env) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      std::erase_if(env,
                    [&](const std::string& home_entry) { return home_entry.starts_with(name); });
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
  }

  // posix_spawn's vectors, valid while this line lives unchanged.
  std::vector<char*> argv() const { return exec_pointers(args); }
  std::vector<char*> envp() const { return exec_pointers(env); }
};

// The driver starts with the exit signals' default actions and no signal
// blocked, whatever the test runner ignores or blocks.
inline void start_with_default_exit_signals(posix_spawnattr_t& attributes) {
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

}  // namespace velorin::testing
