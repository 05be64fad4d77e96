/*
 * Makes one entry of each kind in a temporary folder and asks every file-kind query about it,
 * comparing the answers with a table. The queries differ in two ways: whether a link is followed
 * to its target, and whether a failed look counts as absence. The second test covers the call that
 * returns the kind of the entry itself, or an error when it could not look.
 */
#include "platform/file_kind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Every query on every kind of entry, with and without following a link.
TEST(FileKind, EachQueryFollowsLinksOnlyWhenItsNameSays) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link-to-file");
  fs::create_symlink(dir / "folder", dir / "link-to-folder");
  fs::create_symlink(dir / "nowhere", dir / "broken-link");
  // A link to itself: following it fails with ELOOP, while looking at the link itself works.
  fs::create_symlink(dir / "loop", dir / "loop");
  // A named pipe exists but is neither file nor folder, which separates "exists" from "is a file".
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  struct Case {
    const char* name;
    // The rows below fill these flags by position, so their order here must match the columns of
    // the table.
    bool file_following, folder_following, file_not_following, folder_not_following;
    bool exists_following, exists_not_following, link, may_exist_following;
  } cases[] = {
      {"file", true, false, true, false, true, true, false, true},
      {"folder", false, true, false, true, true, true, false, true},
      {"link-to-file", true, false, false, false, true, true, true, true},
      {"link-to-folder", false, true, false, false, true, true, true, true},
      {"broken-link", false, false, false, false, false, true, true, false},
      {"pipe", false, false, false, false, true, true, false, true},
      {"missing", false, false, false, false, false, false, false, false},
      {"file/below", false, false, false, false, false, false, false, false},
      // A loop cannot be looked at: nothing says it is not there.
      {"loop", false, false, false, false, false, true, true, true},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / c.name;
    EXPECT_EQ(is_file_following_links(path), c.file_following) << c.name;
    EXPECT_EQ(is_folder_following_links(path), c.folder_following) << c.name;
    EXPECT_EQ(is_file_not_following_links(path), c.file_not_following) << c.name;
    EXPECT_EQ(is_folder_not_following_links(path), c.folder_not_following) << c.name;
    EXPECT_EQ(exists_following_links(path), c.exists_following) << c.name;
    EXPECT_EQ(exists_not_following_links(path), c.exists_not_following) << c.name;
    EXPECT_EQ(is_link(path), c.link) << c.name;
    // This answer differs from exists_following_links in the "loop" row alone. A broken link is
    // known to lead nowhere and gives false in both, but for the loop the look itself fails, and
    // only the cautious query answers true.
    EXPECT_EQ(may_exist_following_links(path), c.may_exist_following) << c.name;
  }
}

// The entry itself, with "cannot look" kept apart from "nothing there".
TEST(FileKind, EntryKindTellsNothingThereFromCannotLook) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "folder", dir / "link-to-folder");
  fs::create_symlink(dir / "loop", dir / "loop");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  // "file/below" counts as missing although the system reports it differently from an absent name:
  // nothing can lie below a regular file, so the answer is certain.
  const std::pair<const char*, EntryKind> cases[] = {
      {"file", EntryKind::File},           {"folder", EntryKind::Folder},
      {"link-to-folder", EntryKind::Link}, {"loop", EntryKind::Link},
      {"pipe", EntryKind::Other},          {"missing", EntryKind::Missing},
      {"file/below", EntryKind::Missing},
  };
  for (const auto& [name, kind] : cases) {
    auto found = entry_kind_not_following_links(dir / name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(*found, kind) << name;
  }
  // The loop is now a folder on the way and has to be followed even by a query that leaves the
  // last name alone. Calling this Missing would claim something that nobody could check.
  auto looped = entry_kind_not_following_links(dir / "loop" / "below");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().code, ELOOP);
}

}  // namespace
}  // namespace velorin
