/*
 * Opens folders through CheckedFolder, then swaps folders for links behind its back and checks
 * that no change lands outside. Opening refuses a path with a link on the way, and the open folder
 * then works relative to what was opened, not to the path. The fixture supplies a folder to work
 * in and an "outside" tree as the place a followed link would reach. Digests of that tree taken
 * before and after show whether anything in it was touched.
 */
#include "platform/checked_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/tree_digest.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::tree_digest;
using testing::write_file;

class CheckedFolderTest : public ::testing::Test {
 protected:
  // The path is made canonical because the temporary folder may itself lie behind a link, and open
  // would then refuse every path below it.
  CheckedFolderTest() : root(fs::canonical(dir.path())) {
    fs::create_directories(root / "home/.claude");
    write_file(root / "outside/.claude/settings.json", "outside");
  }

  // Must stay declared before root: members are initialised in this order, and root is computed
  // from dir.
  TempDir dir;
  fs::path root;
};

TEST_F(CheckedFolderTest, OpensOnlyTheJudgedFolderWithoutALinkOnTheWay) {
  auto opened = CheckedFolder::open(root / "home/.claude");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->path(), root / "home/.claude");
  EXPECT_TRUE(opened->still_at_path());

  // A folder on the way that became a link since it was resolved.
  fs::rename(root / "home", root / "home-real");
  // The outside tree also has a .claude folder, so the same path still resolves. Only the link on
  // the way can make the next open fail.
  fs::create_directory_symlink(root / "outside", root / "home");
  auto swapped = CheckedFolder::open(root / "home/.claude");
  ASSERT_FALSE(swapped.ok());
  EXPECT_TRUE(swapped.error().changed);
  // The folder opened before the swap knows it has moved.
  EXPECT_FALSE(opened->still_at_path());

  auto missing = CheckedFolder::open(root / "nowhere");
  ASSERT_FALSE(missing.ok());
  // The two failures are kept apart: "changed" means that something other than the expected folder
  // stands there, while a path that was never there gives a plain ENOENT.
  EXPECT_FALSE(missing.error().changed);
  EXPECT_EQ(missing.error().os.code, ENOENT);
  EXPECT_FALSE(CheckedFolder::open("relative/path").ok());
}

TEST_F(CheckedFolderTest, ChangesLandInTheOpenFolderAfterASwap) {
  auto folder = CheckedFolder::open(root / "home/.claude");
  ASSERT_TRUE(folder.ok());
  // Taken before the swap and compared after the writes, so that a new, changed or removed file in
  // the outside tree shows up.
  const std::string outside = tree_digest(root / "outside");
  // The path now leads outside; the open folder does not follow it.
  fs::rename(root / "home", root / "home-real");
  fs::create_directory_symlink(root / "outside", root / "home");

  ASSERT_TRUE(folder->write_file("settings.json", "new", 0600).ok());
  ASSERT_TRUE(folder->write_new_file("backup.json", "old", 0640).ok());
  ASSERT_TRUE(folder->make_link("skill", "/somewhere").ok());
  EXPECT_EQ(tree_digest(root / "outside"), outside);
  const fs::path real = root / "home-real/.claude";
  EXPECT_EQ(read_file(real / "settings.json"), "new");
  // Both modes are read back exactly, so the bits asked for must arrive whatever umask the tests
  // run under.
  EXPECT_EQ(fs::status(real / "settings.json").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(real / "backup.json").permissions(), fs::perms(0640));
  EXPECT_EQ(fs::read_symlink(real / "skill"), "/somewhere");

  auto content = folder->read_file("settings.json", 1024);
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(content->bytes, "new");
  EXPECT_EQ(content->mode, 0600u);
  ASSERT_TRUE(folder->remove_entry("skill").ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(real / "skill")));
}

TEST_F(CheckedFolderTest, TheLastComponentIsNeverFollowed) {
  const fs::path claude = root / "home/.claude";
  // Both links lead to things that exist, a folder and a readable file. A call that followed them
  // would succeed, so each refusal below comes from the link itself.
  fs::create_directory_symlink(root / "outside/.claude", claude / "sub");
  fs::create_symlink(root / "outside/.claude/settings.json", claude / "settings.json");
  auto folder = CheckedFolder::open(claude);
  ASSERT_TRUE(folder.ok());
  const std::string outside = tree_digest(root / "outside");

  auto sub = folder->open_subfolder("sub");
  ASSERT_FALSE(sub.ok());
  EXPECT_TRUE(sub.error().changed);
  auto read = folder->read_file("settings.json", 1024);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().os_code, ELOOP);
  // A plain chmod follows links and would open the outside file to everyone.
  EXPECT_FALSE(folder->set_mode("settings.json", 0777).ok());
  // A backup written where a link stands replaces the link.
  ASSERT_TRUE(folder->write_new_file("settings.json", "copy", 0600).ok());
  EXPECT_FALSE(fs::is_symlink(claude / "settings.json"));
  // A tree is removed with the links in it, never what they lead to.
  fs::create_directories(claude / "tree/deep");
  // The link sits two levels down, so the removal has to recognise it while descending and not
  // only at the top.
  fs::create_directory_symlink(root / "outside", claude / "tree/deep/out");
  ASSERT_TRUE(folder->remove_tree("tree").ok());
  EXPECT_FALSE(fs::exists(claude / "tree"));
  ASSERT_TRUE(folder->remove_entry("sub").ok());
  EXPECT_EQ(tree_digest(root / "outside"), outside);

  // A name must be one entry directly inside the folder; these would mean the folder itself, its
  // parent or something deeper.
  for (const char* bad : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(folder->write_file(bad, "x").ok()) << bad;
    EXPECT_FALSE(folder->remove_entry(bad).ok()) << bad;
  }
  auto made = folder->open_subfolder("new", /*create=*/true);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->path(), claude / "new");
  EXPECT_TRUE(fs::is_directory(claude / "new"));
}

TEST_F(CheckedFolderTest, ANewFolderTakesTheUsersUmask) {
  auto folder = CheckedFolder::open(root / "home/.claude");
  ASSERT_TRUE(folder.ok());
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  // The expected mode is 0777 without the bits of the umask: 022 leaves 0755, and 077 leaves 0700.
  const Case cases[] = {{002, 0775}, {022, 0755}, {077, 0700}};
  // The umask can only be read by setting it, so this call both fetches the old value and clears
  // it. It belongs to the whole process, hence the narrow span around each creation below.
  const mode_t before = ::umask(0);
  for (const Case& c : cases) {
    const std::string name = "skills-" + std::to_string(c.umask);
    ::umask(c.umask);
    auto made = folder->open_subfolder(name, /*create=*/true);
    ::umask(0);
    ASSERT_TRUE(made.ok()) << name;
    EXPECT_EQ(fs::status(root / "home/.claude" / name).permissions(), fs::perms(c.mode)) << name;
  }
  ::umask(before);
}

// The file size limit makes the write fail part way, as a full disk would.
TEST_F(CheckedFolderTest, AWriteCutShortLeavesNoFileBehind) {
  auto folder = CheckedFolder::open(root / "home/.claude");
  ASSERT_TRUE(folder.ok());
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
  // without special rights.
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with EFBIG, which is the error under test.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 64 KiB against a limit of 4 KiB: the first 4096 bytes fit, so a partly written file does exist
  // before the failure and has to be removed.
  auto written = folder->write_new_file("backup.json", std::string(64 * 1024, 'x'), 0600);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, EFBIG);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "home/.claude/backup.json")));
}

}  // namespace
}  // namespace velorin
