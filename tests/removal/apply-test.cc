#include "removal/apply.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <variant>

#include "platform/trash.h"
#include "removal/plan.h"
#include "removal/trash_fixture.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kHooks = R"({"model": "opus", "hooks": {"Stop": [{"command": "~/.tempest/h.sh"}]}})";
constexpr const char* kEdited = "{\n  \"model\": \"opus\"\n}\n";

mode_t mode_of(const fs::path& p) {
  struct stat info {};
  ::lstat(p.c_str(), &info);
  return info.st_mode & 07777;
}

class ApplyTest : public ::testing::Test {
 protected:
  ApplyTest()
      : root(fs::canonical(dir.path())),
        home(root / "home"),
        backups(root / "config/backups"),
        settings(home / ".claude/settings.json"),
        outside(root / "outside/secret.json") {
    fs::create_directories(home / ".claude/skills");
    fs::create_directories(home / "velorin");
    write_file(settings, kHooks);
    write_file(outside, kHooks);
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
  fs::path backup() const { return backup_path(backups, "settings.json", kHooks); }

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
  EXPECT_EQ(mode_of(settings), 0600u);
  EXPECT_EQ(read_file(backup()), kHooks);
  EXPECT_EQ(mode_of(backup()), 0600u);
  EXPECT_FALSE(fs::exists(fs::path(settings.string() + ".tmp")));
}

TEST_F(ApplyTest, TheSameOldTextReusesAndReplacesItsBackup) {
  fs::create_directories(backup().parent_path());
  write_file(backup(), "stale");
  ASSERT_TRUE(apply_change(guard(), plan(hooks_removal())).ok());
  EXPECT_EQ(read_file(backup()), kHooks);
}

TEST_F(ApplyTest, APlantedLinkAtTheBackupIsReplacedNotWrittenThrough) {
  fs::create_directories(backup().parent_path());
  fs::create_symlink(outside, backup());
  ASSERT_TRUE(apply_change(guard(), plan(hooks_removal())).ok());
  EXPECT_FALSE(fs::is_symlink(backup()));
  EXPECT_EQ(read_file(backup()), kHooks);
  EXPECT_EQ(read_file(outside), kHooks);
}

TEST_F(ApplyTest, APlantedTemporaryLinkIsNotWrittenThrough) {
  fs::create_symlink(outside, settings.string() + ".tmp");
  ASSERT_TRUE(apply_change(guard(), plan(hooks_removal())).ok());
  EXPECT_EQ(read_file(settings), kEdited);
  EXPECT_EQ(read_file(outside), kHooks);
}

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
         write_file(h / "other.json", kHooks);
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
    write_file(settings, kHooks);
    PlannedRemoval planned = plan(hooks_removal());
    c.change(settings, outside, home);
    const std::string before = fs::exists(settings) ? read_file(settings) : "";
    auto applied = apply_change(guard(), std::move(planned));
    ASSERT_FALSE(applied.ok()) << c.what;
    EXPECT_EQ(applied.error(), c.expected_error) << c.what;
    EXPECT_EQ(fs::exists(settings) ? read_file(settings) : "", before) << c.what;
    EXPECT_EQ(read_file(outside), kHooks) << c.what;
    EXPECT_FALSE(fs::exists(backups)) << c.what;
    if (fs::is_symlink(settings)) fs::remove(settings);
  }
}

TEST_F(ApplyTest, ABackupFolderThatCannotBeMadeStopsBeforeTheEdit) {
  // A file where the backups folder should be.
  write_file(backups, "not a folder");
  auto applied = apply_change(guard(), plan(hooks_removal()));
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(), "cannot create " + backup().parent_path().string() +
                                 ": Not a directory (os error 20)");
  EXPECT_EQ(read_file(settings), kHooks);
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
  limited.rlim_cur = compact.size();
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto applied = apply_change(guard(), std::move(planned));
  ::setrlimit(RLIMIT_FSIZE, &unlimited);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(), "cannot write " + settings.string() + ": File too large (os error 27)");
  EXPECT_EQ(read_file(settings), compact);
  EXPECT_EQ(read_file(backup_path(backups, "settings.json", compact)), compact);
}

TEST(Trash, MovesEntriesAndLinksAsThemselves) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  testing::TrashEnvironment env(root / "home", root / "home/.local/share");
  if (!env.trash_in_fixture()) return testing::rerun_current_test_in_fresh_process();
  const fs::path home = root / "home";
  fs::create_directories(home / ".claude/skills/folder/inner");
  write_file(home / ".claude/skills/folder/inner/SKILL.md", "s");
  write_file(home / "target.md", "t");
  fs::create_symlink(home / "target.md", home / ".claude/skills/link");
  const RemovalGuard guard = new_removal_guard(home, home / "velorin", {}, {home / ".claude"});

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

}  // namespace
}  // namespace velorin
