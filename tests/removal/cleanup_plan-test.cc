/*
 * Checks the list of what a clean-up would take, which is built without taking anything. Each test
 * prepares a CleanupHome, calls build_cleanup_plan with all parts switched on and compares the
 * entries, in the first test kind by kind through paths_of. The result is either a full list or
 * one error, so tests look at ok before they read entries. The last test checks app_data_paths,
 * which turns the XDG folders and the identifier into paths.
 */
#include "removal/cleanup_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "removal/cleanup_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tree_digest.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::CleanupHome;
using testing::kCleanupIdentifier;
using testing::write_file;

// The values are matched to the fields by position. A field added to CleanupParts would keep its
// default here until this list grows with it.
CleanupParts every_part() {
  return CleanupParts{true, true, true, true, true, true};
}

// Keeps the order of the plan, so comparing the result with a list also checks the order within
// one kind.
std::vector<std::string> paths_of(const std::vector<CleanupEntry>& entries, CleanupKind kind) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (e.kind == kind) out.push_back(e.path);
  }
  return out;
}

TEST(CleanupPlan, ListsEveryPartInStepOrderAndChangesNothing) {
  CleanupHome h;
  h.wire();
  h.write_app_data();
  const fs::path home = h.home();
  // The digest covers the folder above the home as well, so a stray write beside the home would
  // also show.
  const std::string before = testing::tree_digest(h.root());

  auto plan = build_cleanup_plan(home, h.settings(), kCleanupIdentifier, h.codex_homes(),
                                 every_part(), true);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(testing::tree_digest(h.root()), before);

  // Compares the numeric values of CleanupKind, so the order of the enumerators has to match the
  // order of the steps. Entries of the same kind may stand in any order as far as this check goes.
  EXPECT_TRUE(std::is_sorted(plan->begin(), plan->end(), [](const auto& a, const auto& b) {
    return static_cast<int>(a.kind) < static_cast<int>(b.kind);
  })) << json::encode_compact(*plan);
  const auto blocks = paths_of(*plan, CleanupKind::Block);
  // One block for each wired agent: Claude Code, OMP and the single Codex home, in the three
  // instruction files listed further down.
  EXPECT_EQ(blocks.size(), 3u);
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), (home / ".claude/CLAUDE.md").string()),
            blocks.end());
  const auto links = paths_of(*plan, CleanupKind::Link);
  EXPECT_NE(std::find(links.begin(), links.end(), (home / ".claude/skills/using-velorin").string()),
            links.end());
  EXPECT_EQ(paths_of(*plan, CleanupKind::CodexSettings),
            std::vector<std::string>{(home / ".codex/config.toml").string()});
  EXPECT_EQ(paths_of(*plan, CleanupKind::InstructionFile),
            (std::vector<std::string>{(home / ".claude/CLAUDE.md").string(),
                                      (home / ".omp/agent/AGENTS.md").string(),
                                      (home / ".codex/AGENTS.md").string()}));
  EXPECT_EQ(paths_of(*plan, CleanupKind::Folder), std::vector<std::string>{h.harness().string()});
  EXPECT_EQ(paths_of(*plan, CleanupKind::Autostart), std::vector<std::string>{""});
  // The plan names the registry file itself.
  EXPECT_EQ(paths_of(*plan, CleanupKind::AppData),
            (std::vector<std::string>{
                h.config().string(), (home / ".local/share" / kCleanupIdentifier).string(),
                (home / ".cache" / kCleanupIdentifier).string(),
                (home / ".config/autostart" / kCleanupIdentifier).string() + ".desktop",
                (home / ".config/velorin/codex-homes").string()}));
}

TEST(CleanupPlan, LeavesOutWhatIsNotThere) {
  CleanupHome h;
  // A Codex config without the managed settings, no harness folder file,
  // no data, start at login off.
  write_file(h.home() / ".codex/config.toml", "model = \"mine\"\n");
  // The harness folder is made but not wired, so there are no blocks or links to list and the
  // folder itself is the only entry left.
  ASSERT_TRUE(create_harness_folder(h.harness()).ok());
  auto plan = build_cleanup_plan(h.home(), h.settings(), kCleanupIdentifier, h.codex_homes(),
                                 every_part(), false);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(*plan, (std::vector<CleanupEntry>{{CleanupKind::Folder, h.harness().string()}}));

  // Without a harness path even the existing folder drops out. The last argument is now true, and
  // the autostart entry appears although no .desktop file was written, so it follows that argument
  // and not the disk.
  Settings no_harness = h.settings();
  no_harness.harness_path.clear();
  plan = build_cleanup_plan(h.home(), no_harness, kCleanupIdentifier, h.codex_homes(), every_part(),
                            true);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(*plan, (std::vector<CleanupEntry>{{CleanupKind::Autostart, ""}}));
}

TEST(CleanupPlan, FailsAsAWholeWhenACodexConfigCannotBeRead) {
  CleanupHome h;
  // The harness folder alone would give an entry, yet the caller gets only the error and no
  // shortened list that could pass for complete.
  ASSERT_TRUE(create_harness_folder(h.harness()).ok());
  write_file(h.home() / ".codex/config.toml", "model = [unclosed\n");
  auto plan = build_cleanup_plan(h.home(), h.settings(), kCleanupIdentifier, h.codex_homes(),
                                 every_part(), false);
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().rfind("The existing Codex config is not valid TOML: ", 0), 0u)
      << plan.error();
}

TEST(CleanupPlan, TheProgramsDataIsNamedOnceAndNeverWithoutAnIdentifier) {
  CleanupHome h;
  // The data path now equals the config path, and the cache path differs from it only in letter
  // case. Both are dropped as repeats, which leaves the config folder and the autostart entry.
  testing::ScopedEnv data("XDG_DATA_HOME", (h.home() / ".config").string());
  testing::ScopedEnv cache("XDG_CACHE_HOME", (h.home() / ".CONFIG").string());
  EXPECT_EQ(
      app_data_paths(h.home(), kCleanupIdentifier),
      (std::vector<fs::path>{h.config(), h.home() / ".config/autostart" /
                                             (std::string(kCleanupIdentifier) + ".desktop")}));
  // Without an identifier the paths would end at the shared XDG folders themselves, so none may be
  // returned.
  EXPECT_EQ(app_data_paths(h.home(), ""), std::vector<fs::path>{});
}

}  // namespace
}  // namespace velorin
