#pragma once

// A fixture home laid out under one test folder, as the tests that run
// velorin-cmd as a process of its own give it: home/, config/, data/ and
// cache/ beside each other, no agent tools anywhere and a login shell that
// answers at once.

#include <spawn.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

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
