#pragma once

// A fixture home for the clean-up: its XDG folders inside it (so the
// program's data lies where a clean-up may delete it), the Trash in it, and
// a harness folder wired into Claude Code, OMP and one Codex home, beside
// the user's own text in the instruction files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/blocks.h"
#include "harness/harness_template.h"
#include "harness/wiring.h"
#include "records/settings.h"
#include "removal/trash_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velorin::testing {

inline constexpr const char* kCleanupIdentifier = "dev.velorin.cleanup-test";

class CleanupHome {
 public:
  CleanupHome()
      : root_(std::filesystem::canonical(dir_.path())),
        home_(root_ / "home"),
        trash_(home_, home_ / ".local/share"),
        config_env_("XDG_CONFIG_HOME", (home_ / ".config").string()),
        cache_env_("XDG_CACHE_HOME", (home_ / ".cache").string()) {
    std::filesystem::create_directories(home_);
  }

  // False when the test must run again in a fresh process (see
  // trash_fixture.h).
  bool trash_ready() const { return trash_.trash_in_fixture(); }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path harness() const { return home_ / "harness"; }
  std::vector<std::filesystem::path> codex_homes() const { return {home_ / ".codex"}; }
  std::filesystem::path trash_files() const { return trash_.trash_files(); }
  std::filesystem::path config() const { return home_ / ".config" / kCleanupIdentifier; }

  // Creates the harness folder and wires it; the user's text stays around
  // the block in CLAUDE.md, and Codex's config.toml keeps a key of its own.
  void wire() {
    write_file(home_ / ".claude/CLAUDE.md", "my own notes\n");
    write_file(home_ / ".codex/config.toml", "model = \"mine\"\n");
    ASSERT_TRUE(create_harness_folder(harness()).ok());
    auto wired = wire_harness(harness(), home_, codex_homes(), true);
    ASSERT_TRUE(wired.ok()) << wired.error();
  }

  // The program's own data and the Codex homes registry.
  void write_app_data() {
    write_file(config() / "settings.json", "{}");
    write_file(config() / "backups/abc", "old");
    write_file(home_ / ".local/share" / kCleanupIdentifier / "sessions/sessions.json", "{}");
    write_file(home_ / ".cache" / kCleanupIdentifier / "x", "");
    write_file(home_ / ".config/autostart" / (std::string(kCleanupIdentifier) + ".desktop"),
               "[Desktop Entry]\nExec=velorin --hidden\n");
    write_file(home_ / ".config/velorin/codex-homes", "# none\n");
  }

  Settings settings() const {
    Settings s;
    s.velorin_code = true;
    s.harness_path = "~/harness";
    return s;
  }

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path home_;
  TrashEnvironment trash_;
  ScopedEnv config_env_;
  ScopedEnv cache_env_;
};

}  // namespace velorin::testing
