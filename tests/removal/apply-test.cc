/*
 * Runs planned removals against real files in temporary folders and checks what is left on disk. A
 * guard and a plan are built first; applying the plan must then make the change or fail with a
 * message that is checked. An edit means a backup of the old text, then the new text in place with
 * the mode kept; a trash removal means a move into a Trash inside the fixture. Several tests alter
 * the target or the write limits between plan and apply, and the last one swaps folders while the
 * apply is running.
 */
#include "removal/apply.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/trash.h"
#include "removal/plan.h"
#include "removal/trash_fixture.h"
#include "support/folder_swapper.h"
#include "support/temp_dir.h"
#include "support/tree_digest.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::FolderSwapper;
using testing::read_file;
using testing::TempDir;
using testing::tree_digest;
using testing::write_file;

// The only hook command contains .tempest, so removing it empties the Stop list and the hooks
// object. kEdited shows that both then go, keys included, and that the rest is written anew with
// two-blank indents and a final line break.
constexpr const char* kHooksFileText =
    R"({"model": "opus", "hooks": {"Stop": [{"command": "~/.tempest/h.sh"}]}})";
constexpr const char* kEdited = "{\n  \"model\": \"opus\"\n}\n";

// Looks at the entry itself, not at what a link points to, and masks off the file type. A failed
// lstat leaves the struct zeroed, so the result is 0 and a comparison with 0600 fails.
mode_t file_mode_of(const fs::path& p) {
  struct stat info {};
  ::lstat(p.c_str(), &info);
  return info.st_mode & 07777;
}

class ApplyTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared below, so dir exists before root
  // resolves it, and root before the paths built on it. canonical takes links out of the temporary
  // folder's own path, so the tests compare real paths.
  ApplyTest()
      : root(fs::canonical(dir.path())),
        home(root / "home"),
        backups(root / "config/backups"),
        settings(home / ".claude/settings.json"),
        outside(root / "outside/secret.json") {
    fs::create_directories(home / ".claude/skills");
    fs::create_directories(home / "velorin");
    write_file(settings, kHooksFileText);
    // The same text as the settings, so content alone cannot give away a swap of one file for the
    // other.
    write_file(outside, kHooksFileText);
  }

  RemovalGuard guard() const {
    return new_removal_guard(home, home / "velorin", {}, {home / ".claude"});
  }
  Removal hooks_removal() const { return Removal::hooks(settings.string(), ".tempest", "Tempest"); }
  PlannedRemoval plan(const Removal& removal) const {
    auto p = build_removal_plan(removal, guard(), backups);
    EXPECT_TRUE(p.ok()) << p.error();
    return p.ok() ? std::move(*p) : PlannedRemoval{};
  }
  // The path depends on the old text, so a test that uses other content has to call backup_path
  // with that content itself.
  fs::path backup() const { return backup_path(backups, "settings.json", kHooksFileText); }

  TempDir dir;
  fs::path root;
  fs::path home;
  fs::path backups;
  fs::path settings;
  fs::path outside;
};

TEST_F(ApplyTest, AnEditBacksUpThenWritesKeepingTheMode) {
  ::chmod(settings.c_str(), 0600);
  ASSERT_TRUE(apply_change(guard(), plan(hooks_removal())).ok());
  EXPECT_EQ(read_file(settings), kEdited);
  // 0600 is narrower than what a new file gets under the usual umask, so a replacement that lost
  // the old mode would show here.
  EXPECT_EQ(file_mode_of(settings), 0600u);
  EXPECT_EQ(read_file(backup()), kHooksFileText);
  // The backup holds the same text as the settings, so it must not be readable more widely than
  // they are.
  EXPECT_EQ(file_mode_of(backup()), 0600u);
  EXPECT_FALSE(fs::exists(fs::path(settings.string() + ".tmp")));
}

TEST_F(ApplyTest, TheSameOldTextReusesAndReplacesItsBackup) {
  fs::create_directories(backup().parent_path());
  write_file(backup(), "stale");
  ASSERT_TRUE(apply_change(guard(), plan(hooks_removal())).ok());
  EXPECT_EQ(read_file(backup()), kHooksFileText);
}

TEST_F(ApplyTest, APlantedLinkAtTheBackupIsReplacedNotWrittenThrough) {
  fs::create_directories(backup().parent_path());
  fs::create_symlink(outside, backup());
  ASSERT_TRUE(apply_change(guard(), plan(hooks_removal())).ok());
  // Outside already holds the text a backup gets, so this check is the one that tells a replaced
  // link from one written through.
  EXPECT_FALSE(fs::is_symlink(backup()));
  EXPECT_EQ(read_file(backup()), kHooksFileText);
  EXPECT_EQ(read_file(outside), kHooksFileText);
}

TEST_F(ApplyTest, APlantedTemporaryLinkIsNotWrittenThrough) {
  // If the edited text followed this link, outside would hold kEdited instead of its old text.
  fs::create_symlink(outside, settings.string() + ".tmp");
  ASSERT_TRUE(apply_change(guard(), plan(hooks_removal())).ok());
  EXPECT_EQ(read_file(settings), kEdited);
  EXPECT_EQ(read_file(outside), kHooksFileText);
}

// Each case plans against the good file, changes it, then applies. Both link cases lead to a file
// with the very text the plan was made from, so comparing content would not be enough to refuse
// them. A link out of home is reported as a matter of place, not as a change.
TEST_F(ApplyTest, NothingIsWrittenWhenTheTargetChangedAfterThePlan) {
  struct Case {
    const char* what;
    void (*change)(const fs::path& settings, const fs::path& outside, const fs::path& home);
    std::string expected_error;
  };
  const std::string shown = settings.string();
  const Case cases[] = {
      {"swapped for a link leading out of home",
       [](const fs::path& s, const fs::path& o, const fs::path&) {
         fs::remove(s);
         fs::create_symlink(o, s);
       },
       shown + " is outside your home folder; Velorin only removes things inside it"},
      {"swapped for a link to another file in home",
       [](const fs::path& s, const fs::path&, const fs::path& h) {
         write_file(h / "other.json", kHooksFileText);
         fs::remove(s);
         fs::create_symlink(h / "other.json", s);
       },
       shown + " changed while Velorin was preparing the removal; nothing was changed"},
      {"rewritten by its owner",
       [](const fs::path& s, const fs::path&, const fs::path&) { write_file(s, "{\"mine\": 1}"); },
       shown + " changed while Velorin was preparing the removal; nothing was changed"},
      {"removed", [](const fs::path& s, const fs::path&, const fs::path&) { fs::remove(s); },
       shown + " no longer exists"},
  };
  for (const auto& c : cases) {
    write_file(settings, kHooksFileText);
    PlannedRemoval planned = plan(hooks_removal());
    c.change(settings, outside, home);
    const std::string before = fs::exists(settings) ? read_file(settings) : "";
    auto applied = apply_change(guard(), std::move(planned));
    ASSERT_FALSE(applied.ok()) << c.what;
    EXPECT_EQ(applied.error(), c.expected_error) << c.what;
    EXPECT_EQ(fs::exists(settings) ? read_file(settings) : "", before) << c.what;
    EXPECT_EQ(read_file(outside), kHooksFileText) << c.what;
    // The refusal comes before the backup, so not even the backup folder is made.
    EXPECT_FALSE(fs::exists(backups)) << c.what;
    // Takes the link away so that the next case starts from a plain file and not from whatever the
    // link leads to.
    if (fs::is_symlink(settings)) fs::remove(settings);
  }
}

TEST_F(ApplyTest, ABackupFolderThatCannotBeMadeStopsBeforeTheEdit) {
  // A file where the backups folder should be.
  write_file(backups, "not a folder");
  auto applied = apply_change(guard(), plan(hooks_removal()));
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(),
            "cannot create " + backup().parent_path().string() + ": Not a directory (os error 20)");
  EXPECT_EQ(read_file(settings), kHooksFileText);
}

TEST_F(ApplyTest, AFailedWriteKeepsTheOldFileAndTheNewBackup) {
  // Rewritten with one array element a line, the edited file is longer than
  // the old one: a file size limit between the two lets the backup through
  // and makes the write of the new file fail.
  const std::string compact =
      R"({"a":[1,2,3,4,5,6,7,8,9,10,11,12],"hooks":{"Stop":[{"command":"~/.tempest/h.sh"}]}})";
  write_file(settings, compact);
  PlannedRemoval planned = plan(hooks_removal());
  struct rlimit unlimited {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  struct rlimit limited = unlimited;
  // The backup is the 83 bytes of the old text and just fits. The edited text, in the layout of
  // kEdited, comes to 103 bytes and crosses the limit. Only the soft limit is lowered, so it can
  // be raised again without privileges.
  limited.rlim_cur = compact.size();
  // Crossing the limit raises SIGXFSZ, which by default ends the process. With the signal ignored,
  // the write fails with error 27 instead and the apply can report it.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto applied = apply_change(guard(), std::move(planned));
  ::setrlimit(RLIMIT_FSIZE, &unlimited);
  std::signal(SIGXFSZ, old_handler);

  // Limit and handler are restored before the first assertion, since a failing ASSERT returns at
  // once and would leave them set for later tests.
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(),
            "cannot write " + settings.string() + ": File too large (os error 27)");
  EXPECT_EQ(read_file(settings), compact);
  EXPECT_EQ(read_file(backup_path(backups, "settings.json", compact)), compact);
}

TEST(Trash, MovesEntriesAndLinksAsThemselves) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  testing::TrashEnvironment env(root / "home", root / "home/.local/share");
  // If the Trash is not the one inside the fixture, the test stops here and is run again in a
  // fresh process. This has to come before anything is moved.
  if (!env.trash_in_fixture()) return testing::rerun_current_test_in_fresh_process();
  const fs::path home = root / "home";
  fs::create_directories(home / ".claude/skills/folder/inner");
  write_file(home / ".claude/skills/folder/inner/SKILL.md", "s");
  write_file(home / "target.md", "t");
  fs::create_symlink(home / "target.md", home / ".claude/skills/link");
  const RemovalGuard guard = new_removal_guard(home, home / "velorin", {}, {home / ".claude"});

  // The folder must arrive with its contents and the link as a link; target.md, to which it
  // points, stays in place with its text.
  for (const char* entry : {"folder", "link"}) {
    const fs::path path = home / ".claude/skills" / entry;
    auto planned = build_removal_plan(Removal::trash(path.string()), guard, root / "backups");
    ASSERT_TRUE(planned.ok()) << planned.error();
    ASSERT_TRUE(apply_change(guard, std::move(*planned)).ok()) << entry;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << entry;
  }
  EXPECT_EQ(read_file(env.trash_files() / "folder/inner/SKILL.md"), "s");
  EXPECT_TRUE(fs::is_symlink(env.trash_files() / "link"));
  EXPECT_EQ(read_file(home / "target.md"), "t");
  EXPECT_FALSE(fs::exists(root / "backups"));
}

TEST(Trash, AFailureIsReportedAndNothingIsDeleted) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  testing::TrashEnvironment env(root / "home", root / "home/.local/share");
  if (!env.trash_in_fixture()) return testing::rerun_current_test_in_fresh_process();
  const fs::path home = root / "home";
  // A file where the Trash folder should be.
  write_file(home / ".local/share/Trash", "");
  write_file(home / "notes.md", "n");
  // Called directly first, then through a plan, where the apply puts "cannot move" and the path in
  // front of the reason. The reason's wording is left open.
  auto moved = move_to_trash(home / "notes.md");
  ASSERT_FALSE(moved.ok());
  EXPECT_FALSE(moved.error().empty());
  EXPECT_EQ(read_file(home / "notes.md"), "n");

  const RemovalGuard guard = new_removal_guard(home, home / "velorin", {}, {});
  auto planned = build_removal_plan(Removal::trash((home / "notes.md").string()), guard, root);
  ASSERT_TRUE(planned.ok()) << planned.error();
  auto applied = apply_change(guard, std::move(*planned));
  ASSERT_FALSE(applied.ok());
  EXPECT_TRUE(applied.error().starts_with("cannot move " + (home / "notes.md").string() +
                                          " to the Trash: "))
      << applied.error();
  EXPECT_EQ(read_file(home / "notes.md"), "n");
}

// The paths the Trash records name.
std::vector<std::string> trash_record_paths(const fs::path& trash);

// The record GIO writes names the descriptor path it was handed; the one
// naming the entry's real place, in a folder with a long name, is longer. A
// file size limit between the two lets GIO's record through and makes its
// correction fail: the entry is in the Trash, the reply says so, and no
// record is left naming the descriptor path.
TEST(Trash, ARecordThatCannotBeCorrectedIsReportedAndNeverLeftNamingADescriptor) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  testing::TrashEnvironment env(root / "home", root / "home/.local/share");
  if (!env.trash_in_fixture()) return testing::rerun_current_test_in_fresh_process();
  const fs::path home = root / "home";
  // The folder name alone takes 200 bytes, so a record with the real path cannot fit in the 160
  // allowed below. It is still within the usual 255 bytes for one name.
  const fs::path file = home / std::string(200, 'f') / "notes.md";
  write_file(file, "n");
  fs::create_directories(env.trash_files());
  const RemovalGuard guard = new_removal_guard(home, home / "velorin", {}, {});
  auto planned = build_removal_plan(Removal::trash(file.string()), guard, root);
  ASSERT_TRUE(planned.ok()) << planned.error();

  struct rlimit unlimited {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  struct rlimit limited = unlimited;
  limited.rlim_cur = 160;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto applied = apply_change(guard, std::move(*planned));
  ::setrlimit(RLIMIT_FSIZE, &unlimited);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(), file.string() +
                                 " is in the Trash, but the Trash could not record where it came "
                                 "from (File too large (os error 27)); move it back by hand if you "
                                 "need it");
  // Here a failed apply has already moved the entry, unlike the refusals in the other tests, so
  // the message has to say where it went.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_file(env.trash_files() / "notes.md"), "n");
  for (const std::string& path : trash_record_paths(env.trash_files().parent_path())) {
    EXPECT_FALSE(path.starts_with("/proc/")) << path;
  }
}

// Whether a failed removal said one of the things a removal says when its
// target is no longer what was checked.
bool refused_as_changed(const std::string& error) {
  return error.ends_with(" changed while Velorin was preparing the removal; nothing was changed") ||
         error.ends_with(" no longer exists") ||
         error.ends_with(" is outside your home folder; Velorin only removes things inside it");
}

// The paths the Trash records name.
std::vector<std::string> trash_record_paths(const fs::path& trash) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(trash / "info")) {
    const std::string text = read_file(entry.path());
    // For "[Trash Info]\nPath=/a\n" the match is at 12, the path starts at 18 and the next line
    // break is at 20, so two characters are taken. The second search starts one further on because
    // the match itself begins with a line break. Each file in info must have a Path line; its
    // value is returned undecoded.
    const std::size_t at = text.find("\nPath=");
    const std::size_t end = text.find('\n', at + 1);
    paths.push_back(text.substr(at + 6, end - at - 6));
  }
  return paths;
}

// Another process of the same user exchanges a folder on the way with a
// link to a folder outside the home, hundreds of times, while removals run.
// Whatever the timing, each removal lands on what was checked or fails with
// nothing changed: nothing outside is ever moved, written or left behind,
// and the Trash records name the entry's place in the home folder.
TEST(RemovalRace, TrashMovesAndHooksEditsNeverLandOutsideTheCheckedFolder) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  testing::TrashEnvironment env(root / "home", root / "home/.local/share");
  if (!env.trash_in_fixture()) return testing::rerun_current_test_in_fresh_process();
  const fs::path home = root / "home";
  const fs::path outside = root / "outside";
  // Outside holds the same names, so a change made by path would meet them.
  write_file(outside / "skills/tool/SKILL.md", "outside skill");
  write_file(outside / "claude/settings.json", kHooksFileText);
  write_file(outside / "claude/skills/tool/SKILL.md", "outside skill");
  const std::string outside_before = tree_digest(outside);
  const RemovalGuard guard = new_removal_guard(home, home / "velorin", {}, {home / ".claude"});
  constexpr int kRounds = 300;

  fs::create_directories(home / ".claude/skills");
  fs::create_symlink(outside / "skills", home / ".claude/swap");
  FolderSwapper skills(home / ".claude/skills", home / ".claude/swap");
  const fs::path tool = home / ".claude/skills/tool";
  int trashed = 0;
  std::size_t swaps = 0;
  for (int round = 0; round < kRounds; ++round) {
    write_file(tool / "SKILL.md", "home skill");
    // Planned while the real folder is in place, so only the apply races with the swapping.
    auto planned = build_removal_plan(Removal::trash(tool.string()), guard, root / "backups");
    ASSERT_TRUE(planned.ok()) << planned.error();
    Status<std::string> applied;
    // The result goes out through the captured variable, as the return value is the number of
    // swaps. The checks that follow read the home path, so the real folder has to be back by then.
    swaps += skills.while_swapping([&] { applied = apply_change(guard, std::move(*planned)); });
    if (applied.ok()) {
      ++trashed;
      EXPECT_FALSE(fs::exists(tool));
    } else {
      EXPECT_TRUE(refused_as_changed(applied.error())) << applied.error();
      EXPECT_EQ(read_file(tool / "SKILL.md"), "home skill");
    }
  }
  // Refused rounds pass as well, so without these two checks a run with no successful removal, or
  // with no swap at all, would prove nothing.
  EXPECT_GT(trashed, 0);
  EXPECT_GT(swaps, 0u);
  const auto records = trash_record_paths(env.trash_files().parent_path());
  EXPECT_EQ(records.size(), static_cast<std::size_t>(trashed));
  for (const std::string& path : records) EXPECT_EQ(path, tool.string());

  fs::create_symlink(outside / "claude", home / "claude-swap");
  // Now the whole .claude folder is exchanged, so the link lies beside it in home and not inside
  // it.
  FolderSwapper claude(home / ".claude", home / "claude-swap");
  const fs::path settings = home / ".claude/settings.json";
  int edited = 0;
  for (int round = 0; round < kRounds; ++round) {
    write_file(settings, kHooksFileText);
    auto planned = build_removal_plan(Removal::hooks(settings.string(), ".tempest", "Tempest"),
                                      guard, root / "backups");
    ASSERT_TRUE(planned.ok()) << planned.error();
    Status<std::string> applied;
    claude.while_swapping([&] { applied = apply_change(guard, std::move(*planned)); });
    if (applied.ok()) {
      ++edited;
      EXPECT_EQ(read_file(settings), kEdited);
    } else {
      EXPECT_TRUE(refused_as_changed(applied.error())) << applied.error();
      EXPECT_EQ(read_file(settings), kHooksFileText);
    }
  }
  EXPECT_GT(edited, 0);
  EXPECT_EQ(tree_digest(outside), outside_before);
  // No temporary file is left beside the edited one either.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(home / ".claude")) {
    left.push_back(entry.path().filename().string());
  }
  // Directory order is not fixed, so the names are sorted. The entry swap is the link from the
  // first loop; a leftover temporary file would add a fourth name.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"settings.json", "skills", "swap"}));
}

}  // namespace
}  // namespace velorin
