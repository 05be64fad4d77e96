/*
 * Runs the commands that create, enable, disable and repair the harness wiring against a temporary
 * home, then checks both the files and the stored settings. Create makes the template folder,
 * wires the agents to it and only then stores the path and the switch; enable wires a folder that
 * already exists; disable removes the wiring but keeps the path. `keep_wiring` repairs the links
 * while the switch is on and answers whether it changed anything. Where a command must leave files
 * alone, a tree digest taken before it is compared with one taken after.
 */
#include "commands/harness_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/app_state.h"
#include "core/settings_file.h"
#include "harness/blocks.h"
#include "harness/harness_template.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tree_digest.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::tree_digest;
using testing::write_file;

const char kNoFolder[] =
    "There is no Velorin harness folder to wire. Turn the Velorin code off and on again to create "
    "one.";

// Gives every test its own empty home and config folder. The members are initialized in the order
// they are declared, and that order matters: `root_` needs `dir_`, `home_` needs `root_`, and the
// constructor body then creates the home.
class HarnessCommandsTest : public ::testing::Test {
 protected:
  HarnessCommandsTest() { fs::create_directories(home_); }

  // Replaces the held state, which destroys the one before, so a reference from an earlier call
  // must not be used after a new one.
  AppState& state(Settings settings = {}) {
    state_.emplace(home_, root_ / "config", std::move(settings), std::nullopt);
    return *state_;
  }
  // Reads the settings from the state rather than from a command's answer, so the two can be
  // compared. `state()` must have been called first, as the optional is empty until then.
  Settings stored() { return settings_snapshot(*state_); }
  fs::path skill_link() const { return home_ / ".claude" / "skills" / "using-velorin"; }

  TempDir dir_;
  // The commands' messages and links are compared as path text, so links in the temporary folder's
  // own path are resolved once here.
  fs::path root_ = fs::canonical(dir_.path());
  fs::path home_ = root_ / "home";
  // A CODEX_HOME from the environment would move the Codex folder away from `home_ / ".codex"`,
  // where these tests look, so it stays unset while the fixture lives.
  ScopedEnv codex_home_{"CODEX_HOME", std::nullopt};
  std::optional<AppState> state_;
};

TEST_F(HarnessCommandsTest, CreateTrimsExpandsWiresAndStoresThenRefusesASecondTime) {
  AppState& s = state();
  auto created = create_and_wire_harness(s, "  ~/h2 ");
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_TRUE(created->velorin_code);
  // The spaces around "  ~/h2 " are dropped and `~` becomes the home, so the stored path is the
  // full one.
  EXPECT_EQ(created->harness_path, (home_ / "h2").string());
  EXPECT_EQ(stored(), *created);
  EXPECT_NE(read_file(root_ / "config" / "settings.json").find((home_ / "h2").string()),
            std::string::npos);
  EXPECT_TRUE(fs::is_symlink(skill_link()));
  EXPECT_TRUE(fs::exists(home_ / ".codex" / "config.toml"));

  // The digest covers the home and the config folder together, so the refused second create may
  // neither make `h3` nor rewrite the settings.
  const std::string before = tree_digest(root_);
  auto again = create_and_wire_harness(s, "~/h3");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(),
            "The Velorin code is already on. Turn it off first to create a new harness folder.");
  EXPECT_EQ(tree_digest(root_), before);
}

TEST_F(HarnessCommandsTest, AFailedWiringLeavesTheFolderAndTheSwitchOff) {
  AppState& s = state();
  // A plain file where the skills folder belongs lets the template folder be created but makes the
  // wiring after it fail.
  write_file(home_ / ".claude" / "skills", "a file where a folder belongs");
  auto created = create_and_wire_harness(s, "~/h");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(),
            (home_ / ".claude" / "skills").string() + " exists and is not a folder.");
  EXPECT_TRUE(fs::exists(home_ / "h" / "velorin.toml"));
  EXPECT_FALSE(stored().velorin_code);
  // The settings file is not even created, because storing comes after a successful wiring.
  EXPECT_FALSE(fs::exists(root_ / "config" / "settings.json"));
}

// A pass that fails after it linked skills takes its links back: the
// settings do not name the new folder, so nothing else ever would, and they
// would block the next create.
TEST_F(HarnessCommandsTest, AWiringThatFailsHalfWayIsTakenBack) {
  AppState& s = state();
  const fs::path claude_md = home_ / ".claude" / "CLAUDE.md";
  // An end marker without a start marker makes the managed block malformed, so the pass fails at
  // this file.
  write_file(claude_md, std::string(kManagedEndMarker) + "\n");
  auto created = create_and_wire_harness(s, "~/h");
  ASSERT_FALSE(created.ok());
  EXPECT_NE(created.error().find("is malformed"), std::string::npos) << created.error();
  EXPECT_TRUE(fs::exists(home_ / "h" / "velorin.toml"));
  // The folders the pass made go with their links.
  EXPECT_FALSE(fs::exists(home_ / ".agents"));
  EXPECT_FALSE(stored().velorin_code);

  fs::remove(claude_md);
  // The link must now lead into `h2`. One left over from the first try would still point into `h`
  // and stand in the way.
  auto second = create_and_wire_harness(s, "~/h2");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(fs::read_symlink(home_ / ".agents" / "skills" / "using-velorin"),
            home_ / "h2" / "skills" / "using-velorin");
}

// A set-up stopped by a Codex config it cannot read leaves nothing of the
// wiring behind, and once the config is mended the same set-up, with the
// same path, finishes. A config in the forms Codex reads as TOML 1.1 never
// stops it.
TEST_F(HarnessCommandsTest, AFailedSetUpLeavesNothingAndTheSameSetUpFinishesIt) {
  AppState& s = state();
  const fs::path config = home_ / ".codex" / "config.toml";
  write_file(config, "k = [1, }\n");
  const std::string before = tree_digest(home_);
  auto failed = create_and_wire_harness(s, "~/h");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("The existing Codex config is not valid TOML: "))
      << failed.error();
  fs::remove_all(home_ / "h");  // the template folder, compared apart
  EXPECT_EQ(tree_digest(home_), before);
  EXPECT_FALSE(stored().velorin_code);

  // The template folder was removed above, so this second failure makes it anew and leaves it. The
  // create after the config is mended therefore meets an existing `h` and has to carry on with it.
  ASSERT_FALSE(create_and_wire_harness(s, "~/h").ok());
  // Covers what TOML 1.1 adds: a trailing comma and line breaks inside an inline table, the `\e`
  // and `\x41` escapes, and a time without seconds.
  const std::string toml11 =
      "a = { b = 1, }\nx = \"\\e\\x41\"\nt = 07:32\ntui = {\n  notifications = true,\n}\n";
  write_file(config, toml11);
  auto created = create_and_wire_harness(s, "~/h");
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_TRUE(stored().velorin_code);
  EXPECT_TRUE(fs::is_symlink(skill_link()));
  EXPECT_NE(read_file(config).find("status_line_use_colors = true"), std::string::npos)
      << read_file(config);

  // A folder the user put something of their own into is never adopted.
  write_file(home_ / "h3" / "velorin.toml", "mine = true\n");
  // Create refuses while the code is on, so it is turned off first; otherwise the check of the
  // folder's content would not be reached.
  ASSERT_TRUE(disable_harness(s).ok());
  auto refused = create_and_wire_harness(s, "~/h3");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("already exists and is not empty"), std::string::npos)
      << refused.error();
}

// The user's own link through a harness skill that is itself a link leads
// out of the harness folder: turning the code off and on keeps it.
TEST_F(HarnessCommandsTest, AUsersLinkThroughALinkedSkillSurvivesOffAndOn) {
  AppState& s = state();
  ASSERT_TRUE(create_and_wire_harness(s, "~/h").ok());
  fs::create_directories(home_ / "elsewhere" / "x");
  fs::create_directory_symlink(home_ / "elsewhere" / "x", home_ / "h" / "skills" / "x");
  const fs::path alias = home_ / ".claude" / "skills" / "my-alias";
  // `my-alias` points to `h/skills/x`, which points on to `elsewhere/x`. Its first step looks like
  // a harness link, but its final target is outside the harness, and that makes it the user's own.
  fs::create_directory_symlink(home_ / "h" / "skills" / "x", alias);

  auto disabled = disable_harness(s);
  ASSERT_TRUE(disabled.ok()) << disabled.error();
  // `exists` on a path follows links and would also be false for a dangling one; `symlink_status`
  // looks at the link itself, so this proves that it is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(skill_link())));
  EXPECT_EQ(fs::read_symlink(alias), home_ / "h" / "skills" / "x");
  auto enabled = enable_harness(s);
  ASSERT_TRUE(enabled.ok()) << enabled.error();
  EXPECT_TRUE(fs::is_symlink(skill_link()));
  EXPECT_EQ(fs::read_symlink(alias), home_ / "h" / "skills" / "x");
}

// The record of what the wiring made is bookkeeping: one that cannot be
// read never fails a pass that has changed files, and it is written anew
// with what this pass made, so a clean-up can still take that back.
TEST_F(HarnessCommandsTest, AnUnreadableWiringRecordNeitherFailsNorLosesTheWiring) {
  const fs::path record = root_ / "config" / "wiring-created.json";
  struct Case {
    const char* name;
    std::function<Result<Settings, std::string>(AppState&)> run;
  };
  const Case cases[] = {
      {"create", [](AppState& s) { return create_and_wire_harness(s, "~/h"); }},
      {"enable",
       [this](AppState& s) {
         // Enable does not create a folder, so this case makes one first. The create case must
         // start without it.
         if (!create_harness_folder(home_ / "h").ok())
           return Result<Settings, std::string>(Err{std::string("no folder")});
         return enable_harness(s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture, so the tree is wiped and rebuilt before each, and the broken
    // record is written before the state is made.
    fs::remove_all(root_);
    fs::create_directories(home_);
    write_file(record, "{broken");
    Settings settings;
    settings.harness_path = "~/h";
    AppState& s = state(settings);
    auto done = c.run(s);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_TRUE(done->velorin_code);
    EXPECT_TRUE(stored().velorin_code);
    // The settings file is written with a space after the colon, unlike the compact JSON of
    // command answers.
    EXPECT_NE(read_file(root_ / "config" / "settings.json").find("\"velorinCode\": true"),
              std::string::npos);
    EXPECT_TRUE(fs::is_symlink(skill_link()));
    const std::string rewritten = read_file(record);
    // The new record must name what this pass made for several agents, not just its last step.
    for (const char* made : {".agents/skills", ".claude/skills", ".codex/config.toml"}) {
      EXPECT_NE(rewritten.find((home_ / made).string()), std::string::npos) << made;
    }
  }
}

TEST_F(HarnessCommandsTest, EnableNeedsAFolderHoldingVelorinToml) {
  fs::create_directories(home_ / "bare");
  // A folder that exists is not enough: `bare` has no `velorin.toml` and is refused with the same
  // message as a missing one.
  for (const char* path : {"", "~/bare", "~/missing"}) {
    SCOPED_TRACE(path);
    Settings settings;
    settings.harness_path = path;
    AppState& s = state(settings);
    EXPECT_FALSE(harness_folder_exists(s));
    auto enabled = enable_harness(s);
    ASSERT_FALSE(enabled.ok());
    EXPECT_EQ(enabled.error(), kNoFolder);
    EXPECT_FALSE(stored().velorin_code);
  }
}

TEST_F(HarnessCommandsTest, EnableWiresAFolderThatKeepWiringLeavesAlone) {
  ASSERT_TRUE(create_harness_folder(home_ / "h").ok());
  write_file(home_ / "h" / "velorin.toml", "format = 7\n");  // a format problem
  Settings settings;
  settings.harness_path = "~/h";
  AppState& s = state(settings);
  EXPECT_TRUE(harness_folder_exists(s));  // also while the code is off

  auto enabled = enable_harness(s);
  ASSERT_TRUE(enabled.ok()) << enabled.error();
  EXPECT_TRUE(enabled->velorin_code);
  // Enable leaves the path as the user wrote it, while create stores it expanded.
  EXPECT_EQ(enabled->harness_path, "~/h");
  // With the link removed there is something to repair, so the false below means that
  // `keep_wiring` declined because of the format problem, not that nothing was missing.
  fs::remove(skill_link());
  auto kept = keep_wiring(s);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_FALSE(*kept);
  EXPECT_FALSE(fs::exists(fs::symlink_status(skill_link())));
}

// Enabling wires everything but the value Codex refuses, and then fails
// with its format problem instead of answering as if all were wired.
TEST_F(HarnessCommandsTest, EnableWithAValueCodexRefusesWiresTheRestAndFails) {
  ASSERT_TRUE(create_harness_folder(home_ / "h").ok());
  // The colour setting is a string where a boolean is needed, while `status_line` beside it is
  // valid and must still reach the Codex config.
  write_file(home_ / "h" / "codex" / "statusline.toml",
             "[tui]\nstatus_line = [\"model\"]\nstatus_line_use_colors = \"yes\"\n");
  Settings settings;
  settings.harness_path = "~/h";
  AppState& s = state(settings);

  auto enabled = enable_harness(s);
  ASSERT_FALSE(enabled.ok());
  EXPECT_EQ(enabled.error(),
            "The harness folder departs from its format in codex/statusline.toml: Codex does not "
            "accept `tui.status_line_use_colors` = \"yes\": it must be true or false. Fix: Change "
            "it in codex/statusline.toml; until then Velorin leaves `tui.status_line_use_colors` "
            "out of every Codex home.");
  // The switch stays off although the links are in place: unlike a failed create, this failure
  // does not take the wiring back.
  EXPECT_FALSE(stored().velorin_code);
  EXPECT_TRUE(fs::is_symlink(skill_link()));
  const std::string config = read_file(home_ / ".codex" / "config.toml");
  EXPECT_EQ(config.find("status_line_use_colors"), std::string::npos) << config;
  EXPECT_NE(config.find("status_line = [\"model\"]"), std::string::npos) << config;

  write_file(home_ / "h" / "codex" / "statusline.toml",
             "[tui]\nstatus_line = [\"model\"]\nstatus_line_use_colors = false\n");
  // The second run meets the links and config of the first and must accept them as its own. The
  // value false is as valid as true; only its type was refused.
  auto fixed = enable_harness(s);
  ASSERT_TRUE(fixed.ok()) << fixed.error();
  EXPECT_TRUE(fixed->velorin_code);
}

// One clash stops the command before any agent file changes.
TEST_F(HarnessCommandsTest, EnableWithAClashChangesNoAgentFile) {
  ASSERT_TRUE(create_harness_folder(home_ / "h").ok());
  fs::create_directories(home_ / "h" / "skills" / "my-user-skill");
  write_file(home_ / "h" / "skills" / "my-user-skill" / "SKILL.md",
             "---\nname: my-user-skill\ndescription: d\n---\n");
  // The user's folder has the same name as a skill in the harness, and a real folder is never
  // replaced by a link. The CLAUDE.md written next would show up in the digest if the wiring had
  // begun before the clash was found.
  const fs::path own = home_ / ".claude" / "skills" / "my-user-skill";
  fs::create_directories(own);
  write_file(home_ / ".claude" / "CLAUDE.md", "mine\n");
  Settings settings;
  settings.harness_path = "~/h";
  AppState& s = state(settings);
  const std::string before = tree_digest(home_);

  auto enabled = enable_harness(s);
  ASSERT_FALSE(enabled.ok());
  EXPECT_EQ(enabled.error(),
            own.string() + " already exists, so Velorin cannot link its entry there.");
  EXPECT_EQ(tree_digest(home_), before);
  EXPECT_FALSE(stored().velorin_code);
}

TEST_F(HarnessCommandsTest, KeepWiringRestoresARemovedLinkOnce) {
  AppState& s = state();
  ASSERT_TRUE(create_and_wire_harness(s, "~/h").ok());
  fs::remove(skill_link());
  auto first = keep_wiring(s);
  ASSERT_TRUE(first.ok()) << first.error();
  // The answer tells whether anything changed: true for the restored link, then false once the
  // wiring is complete.
  EXPECT_TRUE(*first);
  EXPECT_TRUE(fs::is_symlink(skill_link()));
  auto second = keep_wiring(s);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(*second);

  // A harness folder gone while the code is on: no change and no message.
  fs::remove_all(home_ / "h");
  auto gone = keep_wiring(s);
  ASSERT_TRUE(gone.ok()) << gone.error();
  EXPECT_FALSE(*gone);
}

TEST_F(HarnessCommandsTest, DisableUnwiresAndKeepsThePath) {
  AppState& s = state();
  ASSERT_TRUE(create_and_wire_harness(s, "~/h").ok());
  const fs::path omp = home_ / ".omp" / "agent" / "AGENTS.md";
  // The wired text is kept so that the file can be put back after the malformed block has been
  // tried.
  const std::string wired_omp = read_file(omp);

  // A malformed block stops the unwiring and the code stays on.
  write_file(omp, std::string(kManagedEndMarker) + "\n");
  auto refused = disable_harness(s);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("is malformed"), std::string::npos);
  EXPECT_TRUE(stored().velorin_code);

  write_file(omp, wired_omp);
  auto disabled = disable_harness(s);
  ASSERT_TRUE(disabled.ok()) << disabled.error();
  EXPECT_FALSE(disabled->velorin_code);
  EXPECT_EQ(disabled->harness_path, (home_ / "h").string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(skill_link())));
  // The file held nothing but Velorin's block, so it is left empty rather than deleted.
  EXPECT_EQ(read_file(omp), "");
  EXPECT_TRUE(fs::exists(home_ / "h" / "velorin.toml"));
  EXPECT_TRUE(harness_folder_exists(s));
  // The folder still exists and the link is gone, but with the switch off `keep_wiring` must not
  // bring it back.
  auto kept = keep_wiring(s);
  ASSERT_TRUE(kept.ok());
  EXPECT_FALSE(*kept);
}

TEST_F(HarnessCommandsTest, DisableWithoutAPathOnlyStoresTheSwitch) {
  Settings settings;
  // A switch that is on without a harness path gives the command nothing to unwire; it must still
  // succeed and must not create agent folders on the way.
  settings.velorin_code = true;
  AppState& s = state(settings);
  auto disabled = disable_harness(s);
  ASSERT_TRUE(disabled.ok()) << disabled.error();
  EXPECT_FALSE(disabled->velorin_code);
  EXPECT_FALSE(fs::exists(home_ / ".claude"));
}

TEST_F(HarnessCommandsTest, TheCommandsWaitForARunningScan) {
  AppState& s = state();
  std::optional<Result<Settings, std::string>> created;
  // The thread is declared outside the block so that it can be joined after the scan lock is
  // released. Joining inside would deadlock, since the command waits for that same lock.
  std::thread command;
  {
    auto scan = s.scan_lock().lock();
    command = std::thread([&] { created = create_and_wire_harness(s, "~/h"); });
    // While the scan holds the lock nothing is created.
    for (int i = 0; i < 20; ++i) {
      // Yielding gives the command thread chances to run, so a create that ignored the lock could
      // show up as a folder here.
      std::this_thread::yield();
      EXPECT_FALSE(fs::exists(home_ / "h"));
    }
  }
  command.join();
  // `created` is written by the other thread, so it is read only after the join.
  ASSERT_TRUE(created && created->ok());
}

}  // namespace
}  // namespace velorin
