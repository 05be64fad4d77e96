/*
 * Checks that a removal is carried out only when the last Snapshot offers exactly that removal,
 * and that it changes nothing but its target. The fixture lays out a home with an instruction
 * file, a hooks file and a skill link, and offer() stores a handmade Snapshot listing the removals
 * a test wants accepted. Planning and applying both look at that stored Snapshot, so offering has
 * to come first. The tests then compare files, backups and the number of scans: a successful
 * removal is followed by a scan whose Snapshot replaces the stored one, while a refused or failed
 * removal starts none.
 */
#include "commands/removal_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "core/app_state.h"
#include "records/removal.h"
#include "removal/plan.h"
#include "removal/trash_fixture.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::CommandFixture;
using testing::read_file;
using testing::write_file;

// The markers hold the two names that block() passes, `tempest` and `rules`. The text on both
// sides shows whether a removal keeps what the user wrote.
constexpr const char* kInstructions =
    "# Mine\n\n<!-- tempest:rules:start -->\nAlways storm.\n<!-- tempest:rules:end -->\n\nEnd.\n";
// Its only hook has `.tempest` in the command, so removing it leaves nothing of the file's
// content.
constexpr const char* kHooks = R"({"hooks": {"Stop": [{"command": "~/.tempest/stop.sh"}]}})";

// The harness path matters to the link test: a file that resolves into this folder is refused as
// part of the Velorin repo.
Settings fixture_settings() {
  Settings s;
  s.velorin_code = true;
  s.harness_path = "~/velorin";
  s.roots = {"~/code"};
  return s;
}

// A home whose last Snapshot offers a block removal through an item only, a
// hooks removal through a finding, and the removal of a skill link.
class RemovalCommandsTest : public ::testing::Test {
 protected:
  RemovalCommandsTest()
      : f(fixture_settings()),
        home(f.state.home()),
        instructions(home / ".claude/CLAUDE.md"),
        settings(home / ".claude/settings.json"),
        skill(home / ".claude/skills/storm") {
    fs::create_directories(home / ".claude/skills");
    fs::create_directories(home / "velorin/skills");
    fs::create_directories(home / "code");
    fs::create_directories(f.dir / "outside");
    write_file(instructions, kInstructions);
    write_file(settings, kHooks);
    write_file(home / "velorin/skills/storm.md", "storm");
    // The skill is a link to a file in the harness folder, so a test can tell moving the link from
    // moving its target.
    fs::create_symlink(home / "velorin/skills/storm.md", skill);
  }

  // Each call builds a new but equal Removal, so a test can offer one and apply another.
  // Acceptance therefore rests on the values, not on the object.
  Removal block() const { return Removal::block(instructions.string(), "tempest", "rules"); }
  Removal hooks() const { return Removal::hooks(settings.string(), ".tempest", "tempest"); }
  Removal trash(const fs::path& p) const { return Removal::trash(p.string()); }

  // Stores a Snapshot offering these removals: the first through an item of
  // the Claude host, the others through findings.
  void offer(const std::vector<Removal>& removals) {
    // Replaces the whole stored Snapshot, so earlier offers are gone. The list must not be empty,
    // since its first element is read without a check.
    Snapshot s;
    HostRecord claude;
    claude.host = Host::Claude;
    claude.homes = {(home / ".claude").string()};
    Item item;
    item.removal = removals.front();
    claude.items.push_back(item);
    s.hosts.push_back(claude);
    // Starts at 1 because the first removal went to the item. With offer_all(), the block is on
    // the item, the hooks are on finding `f1` and the skill link is on `f2`.
    for (std::size_t i = 1; i < removals.size(); ++i) {
      Finding finding;
      finding.id = "f" + std::to_string(i);
      finding.removal = removals[i];
      s.findings.push_back(finding);
    }
    f.state.snapshot().replace(s);
  }
  void offer_all() { offer({block(), hooks(), trash(skill)}); }

  // The backup path depends on the old text as well as on the file name, so pass the contents as
  // they were before the removal.
  fs::path backup_of(std::string_view name, std::string_view old_text) const {
    return backup_path(f.state.config_folder() / "backups", name, old_text);
  }

  // `f` comes first because `home` is read from its state, and the three paths are then built from
  // `home`.
  CommandFixture f;
  fs::path home;
  fs::path instructions;
  fs::path settings;
  fs::path skill;
};

TEST_F(RemovalCommandsTest, NothingIsPlannedBeforeTheFirstScan) {
  EXPECT_EQ(plan_removal_for_command(f.ctx, block()).error(), "No scan has finished yet");
  EXPECT_EQ(apply_removal(f.ctx, block()).error(), "No scan has finished yet");
  EXPECT_EQ(read_file(instructions), kInstructions);
}

TEST_F(RemovalCommandsTest, OnlyARemovalOfferedWordForWordIsAccepted) {
  offer_all();
  const std::string file = instructions.string();
  // Each entry differs from an offer in one respect: a trailing slash, letter case, a trailing
  // space, or a path that is offered for another kind of removal. `trash(file)`, for instance,
  // names a file that is offered for a block removal only.
  const std::vector<Removal> near_misses = {
      Removal::block(file + "/", "tempest", "rules"),
      Removal::block(home.string() + "/.claude/claude.md", "tempest", "rules"),
      Removal::block(file, "Tempest", "rules"),
      Removal::block(file, "tempest", "rules "),
      Removal::hooks(settings.string(), ".tempesT", "tempest"),
      Removal::hooks(settings.string(), ".tempest", "tempesT"),
      Removal::hooks(file, ".tempest", "tempest"),
      Removal::trash(skill.string() + "/"),
      Removal::trash(file),
  };
  for (const auto& r : near_misses) {
    EXPECT_EQ(plan_removal_for_command(f.ctx, r).error(),
              "Velorin does not offer this removal (any more); scan again")
        << json::encode_compact(r);
    // Applying makes the same check itself, so skipping the plan gains nothing.
    EXPECT_EQ(apply_removal(f.ctx, r).error(),
              "Velorin does not offer this removal (any more); scan again");
  }
  EXPECT_EQ(read_file(instructions), kInstructions);
  EXPECT_EQ(read_file(settings), kHooks);
  EXPECT_EQ(f.scans, 0);
}

TEST_F(RemovalCommandsTest, PlanningTwiceGivesTheSamePlanAndChangesNothing) {
  offer_all();
  auto first = plan_removal_for_command(f.ctx, block());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->removal, block());
  EXPECT_EQ(first->summary, "Remove tempest's 'rules' section from the Claude Code instructions");
  // The plan already names the backup that applying would write, although planning does not even
  // create the backups folder.
  EXPECT_EQ(first->recovery, backup_of("CLAUDE.md", kInstructions).string());
  auto second = plan_removal_for_command(f.ctx, block());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(serialize_removal_plan(*first), serialize_removal_plan(*second));
  EXPECT_EQ(read_file(instructions), kInstructions);
  EXPECT_FALSE(fs::exists(f.state.config_folder() / "backups"));
  EXPECT_EQ(f.scans, 0);
}

TEST_F(RemovalCommandsTest, RemovingABlockBacksUpWritesAndScans) {
  offer_all();
  Snapshot next;
  next.hosts.push_back(HostRecord{});
  // Sets what the scan after the removal will return. It offers nothing, which is why the second
  // attempt at the end is refused.
  f.set_next(next);
  auto snapshot = apply_removal(f.ctx, block());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  // The block stood between two blank lines. One of them goes with it, so a single blank line is
  // left between the heading and `End.`.
  EXPECT_EQ(read_file(instructions), "# Mine\n\nEnd.\n");
  EXPECT_EQ(read_file(backup_of("CLAUDE.md", kInstructions)), kInstructions);
  EXPECT_EQ(f.scans, 1);
  EXPECT_EQ(snapshot->hosts, next.hosts);
  // Equal scan times show that the returned Snapshot is also the one now stored.
  EXPECT_EQ(current_snapshot(f.state)->scanned_at, snapshot->scanned_at);
  EXPECT_TRUE(f.shell.notifications().empty());
  // The new Snapshot no longer offers it.
  EXPECT_EQ(apply_removal(f.ctx, block()).error(),
            "Velorin does not offer this removal (any more); scan again");
}

TEST_F(RemovalCommandsTest, RemovingHooksOfferedByAFindingBacksUpTheSettings) {
  offer_all();
  auto snapshot = apply_removal(f.ctx, hooks());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  // With its only command gone, the `Stop` list and the `hooks` key go as well, which leaves an
  // empty object and a newline.
  EXPECT_EQ(read_file(settings), "{}\n");
  EXPECT_EQ(read_file(backup_of("settings.json", kHooks)), kHooks);
}

TEST_F(RemovalCommandsTest, ATargetGoneSinceTheScanFailsWithoutAScan) {
  offer_all();
  fs::remove(settings);
  // The stored Snapshot still offers this removal, so the failure comes from looking at the target
  // itself.
  EXPECT_EQ(apply_removal(f.ctx, hooks()).error(), settings.string() + " no longer exists");
  EXPECT_EQ(f.scans, 0);
  EXPECT_TRUE(f.shell.events().empty());
}

TEST_F(RemovalCommandsTest, HostileLinksChangeNothingOutsideTheAllowedPlace) {
  const fs::path outside = f.dir / "outside/settings.json";
  write_file(outside, kHooks);
  const fs::path project_hooks = home / "code/app/.claude/settings.json";
  fs::create_directories(project_hooks.parent_path());
  // A hooks file that leads out of home, and an instruction file that leads
  // into the harness folder.
  fs::create_symlink(outside, project_hooks);
  write_file(home / "velorin/AGENTS.md", kInstructions);
  const fs::path into_repo = home / "code/app/AGENTS.md";
  fs::create_symlink(home / "velorin/AGENTS.md", into_repo);
  // A link planted at the temporary name of the real hooks file.
  fs::create_symlink(outside, settings.string() + ".tmp");
  const Removal out_of_home = Removal::hooks(project_hooks.string(), ".tempest", "tempest");
  const Removal into_harness = Removal::block(into_repo.string(), "tempest", "rules");
  // All four are offered, so the refusals below come from where the paths lead and not from a
  // missing offer.
  offer({block(), hooks(), out_of_home, into_harness});

  // The message names the link as it was offered, not the file it leads to.
  EXPECT_EQ(apply_removal(f.ctx, out_of_home).error(),
            project_hooks.string() +
                " is outside your home folder; Velorin only removes things inside it");
  EXPECT_EQ(apply_removal(f.ctx, into_harness).error(),
            into_repo.string() + " is part of the Velorin repo; change it there instead");

  // Planned while it is a file, swapped for a link out of home before remove.
  ASSERT_TRUE(plan_removal_for_command(f.ctx, hooks()).ok());
  // Keeps the real file, so that the same removal can succeed once it is put back.
  const fs::path moved = home / "moved.json";
  fs::rename(settings, moved);
  fs::create_symlink(outside, settings);
  // The earlier plan succeeded, yet applying follows the path again and sees where it leads now.
  EXPECT_EQ(
      apply_removal(f.ctx, hooks()).error(),
      settings.string() + " is outside your home folder; Velorin only removes things inside it");

  // Put back, the planted temporary link is replaced, not written through.
  fs::remove(settings);
  fs::rename(moved, settings);
  ASSERT_TRUE(apply_removal(f.ctx, hooks()).ok());
  EXPECT_EQ(read_file(settings), "{}\n");
  EXPECT_EQ(read_file(outside), kHooks);
  EXPECT_EQ(read_file(home / "velorin/AGENTS.md"), kInstructions);
  // Only the last removal scanned; the three refusals before it did not.
  EXPECT_EQ(f.scans, 1);
}

TEST_F(RemovalCommandsTest, ALinkIsMovedToTheTrashAsTheLink) {
  testing::TrashEnvironment env(home, home / ".local/share");
  // When the Trash cannot be placed inside the fixture in this process, the test runs again in a
  // fresh one, so nothing reaches the real Trash.
  if (!env.trash_in_fixture()) return testing::rerun_current_test_in_fresh_process();
  offer_all();
  auto snapshot = apply_removal(f.ctx, trash(skill));
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  // symlink_status looks at the link itself. Plain exists() would follow it, and would also say no
  // for a link that is still there but leads nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(skill)));
  EXPECT_TRUE(fs::is_symlink(env.trash_files() / "storm"));
  EXPECT_EQ(read_file(home / "velorin/skills/storm.md"), "storm");
  EXPECT_EQ(f.scans, 1);
}

TEST_F(RemovalCommandsTest, ATrashFailureIsTheAnswerAndNoScanRuns) {
  testing::TrashEnvironment env(home, home / ".local/share");
  if (!env.trash_in_fixture()) return testing::rerun_current_test_in_fresh_process();
  // A plain file where a folder is needed makes the move to the Trash fail.
  write_file(home / ".local/share/Trash", "a file where the Trash should be");
  offer_all();
  auto answer = apply_removal(f.ctx, trash(skill));
  ASSERT_FALSE(answer.ok());
  // Home is given in resolved form, but the last part is still the link's own name. Only the start
  // is compared, because the reason that follows may vary.
  EXPECT_TRUE(answer.error().starts_with("cannot move " + fs::canonical(home).string() +
                                         "/.claude/skills/storm to the Trash: "))
      << answer.error();
  EXPECT_TRUE(fs::is_symlink(skill));
  EXPECT_EQ(f.scans, 0);
  EXPECT_TRUE(f.shell.events().empty());
}

}  // namespace
}  // namespace velorin
