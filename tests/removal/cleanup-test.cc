/*
 * Runs the clean-up on a throwaway home on the real file system and compares both its report and
 * what is left on disk. The usual path is to fill a CleanupHome, switch steps on through
 * CleanupParts, call perform_cleanup_cli and check the done and failed texts. Tests that ask
 * trash_ready do so before they write anything, because a "no" means the whole body has to run
 * again in another process. Two tests skip the report and call single functions of cleanup_steps
 * on a TempDir, and the start-at-login tests work with a StartAtLogin service. The last test runs
 * the deletion while a folder on its path is being swapped for a link.
 */
#include "removal/cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/blocks.h"
#include "removal/cleanup_fixture.h"
#include "support/folder_swapper.h"
#include "support/temp_dir.h"
#include "support/tree_digest.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::CleanupHome;
using testing::FolderSwapper;
using testing::kCleanupIdentifier;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// instruction_files and trash_folder stay at their defaults, which leaves the user's instruction
// files and the harness folder in place. A test that wants those moved sets the two fields on top
// of this.
CleanupParts cli_parts() {
  CleanupParts p;
  p.harness = p.codex_settings = p.registrations = p.app_data = true;
  return p;
}

// Looks at the entry itself and does not follow a link, so a link whose target is gone still
// counts as existing, where fs::exists(path) would say no. A path that cannot be looked up gives
// an unknown status and counts as absent.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

TEST(Cleanup, TakesTheWiringAndTheDataBackAndLeavesTheUsersFilesThenHasNothingToDo) {
  CleanupHome h;
  if (!h.trash_ready()) return testing::rerun_current_test_in_fresh_process();
  h.wire();
  h.write_app_data();
  const fs::path home = h.home();

  CleanupReport report =
      perform_cleanup_cli(home, h.settings(), kCleanupIdentifier, h.codex_homes(), cli_parts());
  // The whole list is compared, so the order of the steps is fixed too: the wiring goes first and
  // the config folder after it. The .config/velorin line appears because codex-homes is the one
  // file the fixture puts there, which lets the emptied folder go with it.
  const std::vector<std::string> done = {
      "Removed Velorin's blocks and links from your agents.",
      "Removed the settings Velorin merged into " + (home / ".codex/config.toml").string() + ".",
      "Removed " + (home / ".config/velorin").string() + ".",
      "Deleted " + h.config().string() + ".",
      "Deleted " + (home / ".local/share" / kCleanupIdentifier).string() + ".",
      "Deleted " + (home / ".cache" / kCleanupIdentifier).string() + ".",
      "Deleted " + (home / ".config/autostart" / kCleanupIdentifier).string() + ".desktop.",
  };
  EXPECT_EQ(report.done, done);
  EXPECT_EQ(report.failed, std::vector<std::string>{});

  // The block is cut out again without a trace: the file is back to the exact text it had before
  // wire, line end included. In config.toml only the merged keys go, and the user's model key
  // stays.
  EXPECT_EQ(read_file(home / ".claude/CLAUDE.md"), "my own notes\n");
  EXPECT_EQ(read_file(home / ".codex/config.toml"), "model = \"mine\"\n");
  EXPECT_TRUE(fs::exists(h.harness() / "velorin.toml")) << "the harness folder stays";
  EXPECT_FALSE(entry_exists(home / ".claude/skills/using-velorin"));
  EXPECT_FALSE(entry_exists(home / ".config/velorin"));
  EXPECT_FALSE(entry_exists(h.config()));
  EXPECT_TRUE(fs::exists(home / ".config")) << "only the program's own folders go";

  // The harness folder still exists and the settings still point to it, so the steps run again but
  // find nothing. A step without work must add no line to done or to failed.
  CleanupReport again =
      perform_cleanup_cli(home, h.settings(), kCleanupIdentifier, h.codex_homes(), cli_parts());
  EXPECT_EQ(again, CleanupReport{});
}

TEST(Cleanup, AFailedStepIsReportedAndTheLaterStepsStillRun) {
  CleanupHome h;
  if (!h.trash_ready()) return testing::rerun_current_test_in_fresh_process();
  h.wire();
  h.write_app_data();
  // This has to come after wire, which writes a valid config.toml of its own and needs it to
  // parse. The unclosed array then makes the Codex step fail, while the blocks and links can still
  // be removed.
  write_file(h.home() / ".codex/config.toml", "model = [unclosed\n");

  CleanupReport report =
      perform_cleanup_cli(h.home(), h.settings(), kCleanupIdentifier, h.codex_homes(), cli_parts());
  ASSERT_EQ(report.failed.size(), 2u);
  // With start position 0, rfind can match only at the beginning, so a result of 0 means "starts
  // with". The rest of the message depends on the parser and is only printed when the check fails.
  EXPECT_EQ(report.failed[0].rfind("The existing Codex config is not valid TOML: ", 0), 0u)
      << report.failed[0];
  // The config folder tells a later clean-up where the wiring left is.
  EXPECT_EQ(report.failed[1], "Kept " + h.config().string() +
                                  ", which tells where the wiring is: run the clean-up again "
                                  "once the failures above are mended.");
  EXPECT_EQ(read_file(h.home() / ".codex/config.toml"), "model = [unclosed\n");
  ASSERT_FALSE(report.done.empty());
  EXPECT_EQ(report.done.front(), "Removed Velorin's blocks and links from your agents.");
  // The two data folders are treated differently after a failure: the config folder is kept for
  // the next run, while the one under .local/share is still deleted.
  EXPECT_TRUE(entry_exists(h.config() / "settings.json"));
  EXPECT_FALSE(entry_exists(h.home() / ".local/share" / kCleanupIdentifier))
      << "the data step ran after the failure";
}

TEST(Cleanup, WithoutAHarnessPathOnlyTheOtherPartsRun) {
  CleanupHome h;
  if (!h.trash_ready()) return testing::rerun_current_test_in_fresh_process();
  write_file(h.home() / ".claude/CLAUDE.md", "claude notes\n");
  write_file(h.home() / ".codex/AGENTS.md", "codex notes\n");
  write_file(h.harness() / "velorin.toml", "");
  // With no harness path, the wiring step and the folder move are skipped although both are
  // switched on in the parts. The velorin.toml written above makes h.harness() a folder that could
  // be moved, so its survival comes from the cleared path alone.
  Settings settings = h.settings();
  settings.harness_path.clear();
  CleanupParts all = cli_parts();
  all.instruction_files = all.trash_folder = true;

  // This home has no app data, no Codex config and no OMP instruction file, so those parts add no
  // line and exactly two moves are expected.
  CleanupReport report =
      perform_cleanup_cli(h.home(), settings, kCleanupIdentifier, h.codex_homes(), all);
  // Only the instruction files moved; the harness folder was not looked at.
  EXPECT_EQ(report.done,
            (std::vector<std::string>{
                "Moved " + (h.home() / ".claude/CLAUDE.md").string() + " to the Trash.",
                "Moved " + (h.home() / ".codex/AGENTS.md").string() + " to the Trash."}));
  EXPECT_TRUE(report.failed.empty());
  EXPECT_TRUE(fs::exists(h.harness() / "velorin.toml"));
  EXPECT_EQ(read_file(h.trash_files() / "CLAUDE.md"), "claude notes\n");
}

TEST(Cleanup, MovesOnlyAFolderThatIsAHarnessFolder) {
  CleanupHome h;
  if (!h.trash_ready()) return testing::rerun_current_test_in_fresh_process();
  // With this one part switched on, the exact comparisons below also show that no other step
  // reports anything.
  CleanupParts folder_only;
  folder_only.trash_folder = true;

  // A folder without velorin.toml stays, with the reason.
  write_file(h.harness() / "notes.md", "n");
  CleanupReport refused =
      perform_cleanup_cli(h.home(), h.settings(), kCleanupIdentifier, {}, folder_only);
  EXPECT_EQ(refused.failed,
            std::vector<std::string>{h.harness().string() +
                                     " is not a Velorin harness folder (it has no velorin.toml), "
                                     "so Velorin leaves it alone."});
  EXPECT_TRUE(fs::exists(h.harness() / "notes.md"));

  // Adding this file is the only change between the two runs, so it alone turns the refusal into a
  // move.
  write_file(h.harness() / "velorin.toml", "");
  CleanupReport moved =
      perform_cleanup_cli(h.home(), h.settings(), kCleanupIdentifier, {}, folder_only);
  EXPECT_EQ(moved.done, std::vector<std::string>{"Moved the harness folder " +
                                                 h.harness().string() + " to the Trash."});
  // The folder moves as one piece under its own name: notes.md arrives in the Trash below harness,
  // and nothing stays behind at the old place.
  EXPECT_FALSE(fs::exists(h.harness()));
  EXPECT_TRUE(fs::exists(h.trash_files() / "harness/notes.md"));
}

TEST(Cleanup, TheHarnessFolderMovesHoweverItsPathEnds) {
  CleanupHome h;
  if (!h.trash_ready()) return testing::rerun_current_test_in_fresh_process();
  CleanupParts folder_only;
  folder_only.trash_folder = true;
  // The last part of a path is empty after a closing slash and "." after "/.", so a name for the
  // Trash cannot be taken from the path as written. All three spellings must be reported as the
  // same plain folder.
  for (const char* written : {"~/harness", "~/harness/", "~/harness/."}) {
    SCOPED_TRACE(written);
    // Writing the file brings back the folder that the round before moved away. From the second
    // round on, a folder named harness has already gone to the Trash, and the next move has to
    // succeed all the same.
    write_file(h.harness() / "velorin.toml", "");
    Settings settings = h.settings();
    settings.harness_path = written;
    CleanupReport moved =
        perform_cleanup_cli(h.home(), settings, kCleanupIdentifier, {}, folder_only);
    EXPECT_EQ(moved.done, std::vector<std::string>{"Moved the harness folder " +
                                                   h.harness().string() + " to the Trash."});
    EXPECT_EQ(moved.failed, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(h.harness()));
  }
}

TEST(Cleanup, NeverMovesTheHomeFolderOrAFolderHoldingItOrAnAgentFolder) {
  CleanupHome h;
  if (!h.trash_ready()) return testing::rerun_current_test_in_fresh_process();
  // These folders get a velorin.toml so that the missing-file refusal cannot be what protects
  // them. h.root() gets none and is still expected to be refused for holding the home.
  write_file(h.home() / "velorin.toml", "");
  write_file(h.home() / ".claude/velorin.toml", "");
  write_file(h.home() / "projects/velorin.toml", "");
  CleanupParts folder_only;
  folder_only.trash_folder = true;
  struct Case {
    std::string harness_path;
    std::vector<std::string> roots;
    std::string reason;
  };
  // The home is refused in both spellings, and so are the folders above it, up to "/". ~/.claude
  // is refused with no roots set, as an agent folder, while ~/projects is refused because the same
  // case lists it as a project root.
  const Case cases[] = {
      {"~", {}, "is your home folder or holds it"},
      {"/", {}, "is your home folder or holds it"},
      {h.root().string(), {}, "is your home folder or holds it"},
      {"~/", {}, "is your home folder or holds it"},
      {"~/.claude", {}, "holds " + (h.home() / ".claude").string()},
      {"~/projects", {"~/projects"}, "holds " + (h.home() / "projects").string()},
  };
  for (const auto& c : cases) {
    Settings settings;
    settings.harness_path = c.harness_path;
    settings.roots = c.roots;
    CleanupReport report =
        perform_cleanup_cli(h.home(), settings, kCleanupIdentifier, {}, folder_only);
    ASSERT_EQ(report.failed.size(), 1u) << c.harness_path;
    // The reason is searched for anywhere in the message, since these cases pin only the part that
    // tells the refusals apart.
    EXPECT_NE(report.failed[0].find(c.reason), std::string::npos) << report.failed[0];
    EXPECT_TRUE(report.done.empty()) << c.harness_path;
  }
  EXPECT_TRUE(fs::exists(h.home() / "velorin.toml"));
  EXPECT_TRUE(fs::exists(h.home() / ".claude/velorin.toml"));
  EXPECT_TRUE(fs::exists(h.home() / "projects/velorin.toml"));
  // The Trash's files folder does not even exist, so no refused case got as far as starting a
  // move.
  EXPECT_FALSE(fs::exists(h.trash_files()));
}

TEST(Cleanup, TheRegistryFolderGoesOnlyWhenNothingElseIsInIt) {
  TempDir dir;
  const fs::path folder = dir / "velorin";
  write_file(folder / "codex-homes", "/x\n");
  write_file(folder / "other", "keep");
  // Removing codex-homes counts as work done even though the folder has to stay for the sake of
  // the other file.
  EXPECT_TRUE(std::holds_alternative<StepDone>(cleanup_steps::remove_codex_homes_registry(folder)));
  EXPECT_EQ(read_file(folder / "other"), "keep");
  EXPECT_FALSE(fs::exists(folder / "codex-homes"));

  fs::remove(folder / "other");
  // Removing the emptied folder alone is nothing to report.
  EXPECT_TRUE(
      std::holds_alternative<StepNothing>(cleanup_steps::remove_codex_homes_registry(folder)));
  EXPECT_FALSE(fs::exists(folder));
}

TEST(Cleanup, DeletionRemovesLinksAndNeverWhatTheyLeadTo) {
  TempDir dir;
  write_file(dir / "outside/keep.txt", "k");
  write_file(dir / "data/inner/file", "f");
  fs::create_directory_symlink(dir / "outside", dir / "data/inner/to-outside");
  fs::create_directory_symlink(dir / "outside", dir / "link-to-outside");
  write_file(dir / "a-file", "f");

  struct Case {
    fs::path path;
    bool done;
  };
  // The first row would lose outside/keep.txt if the deletion walked through the link inside data,
  // and the second if it opened the link it was given. The last two rows cover a missing entry and
  // an entry whose parent is missing too.
  const Case cases[] = {
      {dir / "data", true},             // a folder, with a link inside
      {dir / "link-to-outside", true},  // a link: the link alone
      {dir / "a-file", true},
      {dir / "missing", false},
      {dir / "a-file-gone/below", false},
  };
  for (const auto& c : cases) {
    StepOutcome outcome = cleanup_steps::delete_path(c.path);
    EXPECT_EQ(std::holds_alternative<StepDone>(outcome), c.done) << c.path;
    // A path that is not there must be neither done nor failed, so a repeated clean-up stays
    // silent about it.
    EXPECT_FALSE(std::holds_alternative<StepFailed>(outcome)) << c.path;
    EXPECT_FALSE(entry_exists(c.path)) << c.path;
  }
  EXPECT_EQ(read_file(dir / "outside/keep.txt"), "k");
}

TEST(Cleanup, TheProgramsDataOutsideTheHomeFolderIsNeverDeleted) {
  CleanupHome h;
  TempDir elsewhere;
  // Another folder, and one whose name differs from the home's only in case.
  for (const fs::path& config : {elsewhere.path(), h.root() / "Home"}) {
    SCOPED_TRACE(config);
    // Replaces the XDG_CONFIG_HOME that the fixture set, so the program's config folder lies
    // outside the home for this round. The refusal must name that folder in full and leave
    // settings.json alone.
    testing::ScopedEnv config_env("XDG_CONFIG_HOME", config.string());
    write_file(config / kCleanupIdentifier / "settings.json", "{}");
    CleanupParts data_only;
    data_only.app_data = true;
    CleanupReport report =
        perform_cleanup_cli(h.home(), Settings{}, kCleanupIdentifier, {}, data_only);
    EXPECT_EQ(report.failed, std::vector<std::string>{
                                 "Velorin deletes its own data only inside your home folder, so " +
                                 (config / kCleanupIdentifier).string() + " stays."});
    EXPECT_TRUE(fs::exists(config / kCleanupIdentifier / "settings.json"));
  }
}

TEST(Cleanup, StartAtLoginIsTurnedOffOnlyWhenOnAndOnlyInTheApplication) {
  CleanupHome h;
  CleanupParts login_only;
  login_only.registrations = true;
  struct Case {
    Result<bool, std::string> enabled;
    Status<std::string> turn_off;
    CleanupReport expected;
    int turn_off_calls;
  };
  // turn_off may run only after enabled answered true, so an answer of false or an error means
  // zero calls. In the last row the one call is made and fails, and its error text is added to the
  // failed line.
  const Case cases[] = {
      {true, {}, {{"Turned off start at login."}, {}}, 1},
      {false, {}, {}, 0},
      {Err{std::string("no bus")}, {}, {{}, {"Cannot turn off start at login: no bus"}}, 0},
      {true, Err{std::string("read-only")}, {{}, {"Cannot turn off start at login: read-only"}}, 1},
  };
  for (const auto& c : cases) {
    int calls = 0;
    // The service answers from the current row and counts its calls. Both lambdas hold references
    // to c and calls, so the service must not outlive this round of the loop.
    StartAtLogin service{[&] { return c.enabled; },
                         [&] {
                           ++calls;
                           return c.turn_off;
                         }};
    EXPECT_EQ(perform_cleanup(h.home(), Settings{}, kCleanupIdentifier, {}, login_only, service),
              c.expected);
    EXPECT_EQ(calls, c.turn_off_calls);
  }
  // The command-line entry point takes no service, so with only this part on it reports nothing.
  // There the autostart file goes with the app data instead, as the first test's "Deleted ...
  // .desktop" line shows.
  EXPECT_EQ(perform_cleanup_cli(h.home(), Settings{}, kCleanupIdentifier, {}, login_only),
            CleanupReport{});
}

TEST(Cleanup, TheAutostartRegistrationIsTheIdentifiersEntry) {
  CleanupHome h;
  const fs::path entry =
      h.home() / ".config/autostart" / (std::string(kCleanupIdentifier) + ".desktop");
  // The service is made before the file exists and still sees it appear and go, so its answer has
  // to come from the disk at the time of the call. XDG_CONFIG_HOME from the fixture keeps it away
  // from the real autostart folder.
  StartAtLogin service = autostart_registration(kCleanupIdentifier);
  EXPECT_FALSE(*service.enabled());
  write_file(entry, "[Desktop Entry]\nExec=/x --hidden\n");
  EXPECT_TRUE(*service.enabled());
  EXPECT_TRUE(service.turn_off().ok());
  EXPECT_FALSE(*service.enabled());
}

// Another process of the same user exchanges the cache folder with a link
// to a folder outside holding a folder of the same name, hundreds of times,
// while the program's data is deleted: the deletion happens in the folder
// that was checked or not at all, and nothing outside is ever deleted.
TEST(Cleanup, ASwappedDataFolderNeverLetsTheDeletionLandOutside) {
  CleanupHome h;
  const fs::path cache = h.home() / ".cache";
  const fs::path outside = h.root() / "outside";
  // The folder outside carries the same identifier as the real data, so a deletion that followed
  // the link would find something to delete there.
  write_file(outside / "cache" / kCleanupIdentifier / "keep", "outside data");
  fs::create_directories(cache);
  fs::create_directory_symlink(outside / "cache", h.home() / "swap");
  const std::string outside_before = testing::tree_digest(outside);
  FolderSwapper swapper(cache, h.home() / "swap");
  CleanupParts data_only;
  data_only.app_data = true;
  int deleted = 0;
  for (int round = 0; round < 300; ++round) {
    // Relies on the real folder being back at cache once while_swapping returns. With the link
    // still there, this write would land outside and change the digest by itself.
    write_file(cache / kCleanupIdentifier / "sub/x", "home data");
    CleanupReport report;
    swapper.while_swapping([&] {
      report = perform_cleanup_cli(h.home(), Settings{}, kCleanupIdentifier, {}, data_only);
    });
    if (!entry_exists(cache / kCleanupIdentifier)) ++deleted;
  }
  // A round may end without a deletion, but not all 300 may: code that refused every time would
  // pass the digest check without showing anything.
  EXPECT_GT(deleted, 0);
  EXPECT_EQ(testing::tree_digest(outside), outside_before);
}

}  // namespace
}  // namespace velorin
