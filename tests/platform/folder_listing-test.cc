/*
 * Checks two ways to list a folder. The bounded listing leaves out dot names, describes links and
 * tells whether it held entries back; the plain one gives each name, hidden ones included, and
 * through a descriptor also whether it is a folder. They part ways on a path that is no folder:
 * the bounded listing is empty there, while the plain one fails with the system's error code. Both
 * come back sorted, which the tests check by comparing whole lists.
 */
#include "platform/folder_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::make_fifo;
using testing::TempDir;
using testing::write_file;

class FolderListing : public ::testing::Test {
 protected:
  TempDir dir_;
};

// Keeps the order of the entries, so comparing the result checks the sorting as well as the names.
std::vector<std::string> names(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

TEST_F(FolderListing, FolderEntriesAreSortedByBytesWithoutDotEntries) {
  fs::path skills = dir_ / "skills";
  for (std::string_view name : {"b", "A", "a", ".hidden", ".git", "ab", "B\xFF"}) {
    write_file(skills / std::string(name) / "SKILL.md", "x");
  }
  auto listed = list_folder_entries(skills, 100);
  ASSERT_TRUE(listed.ok());
  const std::vector<FolderEntry>& entries = listed->entries;
  // Byte order puts upper case first: 0x41 and 0x42 come before 0x61. The stray 0xFF is shown as
  // U+FFFD, and both dot names are gone.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"A", "B\xEF\xBF\xBD", "a", "ab", "b"}));
  EXPECT_FALSE(listed->more);
  EXPECT_EQ(entries[0].path, skills / "A");
  EXPECT_EQ(entries[1].path, skills / "B\xFF");  // the stored name, not the shown one
  EXPECT_FALSE(entries[0].link);
}

TEST_F(FolderListing, FolderEntriesDescribeLinks) {
  fs::path skills = dir_ / "skills";
  write_file(dir_ / "harness" / "skills" / "one" / "SKILL.md", "x");
  fs::create_directories(skills);
  // A relative target is read from the folder that holds the link: "../harness/skills/one" seen
  // from skills is harness/skills/one beside it, and the reported target has no ".." left in it.
  fs::create_symlink("../harness/skills/one", skills / "one");
  // "gone" is never created, so this link has a target but nothing it resolves to.
  fs::create_symlink(dir_ / "gone", skills / "broken");
  auto listed = list_folder_entries(skills, 100);
  ASSERT_TRUE(listed.ok());
  const std::vector<FolderEntry>& entries = listed->entries;
  ASSERT_EQ(names(entries), (std::vector<std::string>{"broken", "one"}));

  const FolderEntry& broken = entries[0];
  ASSERT_TRUE(broken.link);
  EXPECT_EQ(broken.link->target, dir_ / "gone");
  EXPECT_FALSE(broken.link->resolved);

  const FolderEntry& one = entries[1];
  ASSERT_TRUE(one.link);
  EXPECT_EQ(one.link->target, dir_ / "harness" / "skills" / "one");
  // Compared with the canonical path because the temporary folder may itself be reached through a
  // link, which resolving would replace.
  EXPECT_EQ(one.link->resolved, fs::canonical(dir_ / "harness" / "skills" / "one"));
}

TEST_F(FolderListing, MissingFolderOrFileListsAsEmpty) {
  write_file(dir_ / "file", "x");
  // The three ways to be no folder: nothing there, a file, and a path that runs through a file.
  for (const fs::path& p : {dir_ / "missing", dir_ / "file", dir_ / "file" / "sub"}) {
    auto listed = list_folder_entries(p, 100);
    ASSERT_TRUE(listed.ok()) << p;
    EXPECT_TRUE(listed->entries.empty()) << p;
  }
  // With no writer on the pipe, a blocking open would never return; the listing must come back
  // empty instead.
  fs::path fifo = make_fifo(dir_ / "pipe");
  auto listed = list_folder_entries(fifo, 100);
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->entries.empty());
}

// A listing keeps the first entries by name, whatever order the folder
// gives them in, and tells that there were more.
TEST_F(FolderListing, FolderEntriesStopAtTheirLimitKeepingTheFirstByName) {
  const fs::path folder = dir_ / "skills";
  // Out of order on purpose, with six visible names and one hidden.
  const std::vector<std::string> written = {"m", "c", ".hidden", "z", "a", "q", "b"};
  for (const std::string& name : written) fs::create_directories(folder / name);
  struct Case {
    std::size_t limit;
    std::vector<std::string> kept;
    bool more;
  };
  // Only visible names count towards the limit: with limit 6 all six fit and `more` is false,
  // although the folder holds seven entries. Limit 0 keeps none and still tells that there are
  // more.
  const Case cases[] = {
      {0, {}, true},
      {1, {"a"}, true},
      {3, {"a", "b", "c"}, true},
      {6, {"a", "b", "c", "m", "q", "z"}, false},
      {7, {"a", "b", "c", "m", "q", "z"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    auto listed = list_folder_entries(folder, c.limit);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    EXPECT_EQ(names(listed->entries), c.kept);
    EXPECT_EQ(listed->more, c.more);
  }
}

TEST_F(FolderListing, NamesComeSortedWithTheirOwnKindAndAnUnopenableFolderIsAnError) {
  const fs::path folder = dir_ / "f";
  write_file(folder / "b.txt", "x");
  fs::create_directories(folder / "a");
  fs::create_directories(folder / ".hidden");
  fs::create_symlink(folder / "a", folder / "c");  // a link to a folder is no folder
  // From here on `names` is this result and hides the helper function of the same name.
  auto names = list_folder_names(folder);
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a", "b.txt", "c"}));

  auto fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  auto listed = list_folder_at(fd);
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> kinds;
  // The slash puts kind and order into one comparison; the link "c" gets none although it leads to
  // a folder.
  for (const auto& e : *listed) kinds.push_back(e.name + (e.folder ? "/" : ""));
  EXPECT_EQ(kinds, (std::vector<std::string>{".hidden/", "a/", "b.txt", "c"}));
  // The caller's descriptor is left where it was and can list again.
  EXPECT_EQ(list_folder_at(fd)->size(), 4u);
  ::close(fd);

  // The bounded listing takes these same two sorts of path as empty.
  for (const fs::path& p : {dir_ / "missing", folder / "b.txt"}) {
    auto failed = list_folder_names(p);
    ASSERT_FALSE(failed.ok()) << p;
  }
  EXPECT_EQ(list_folder_names(dir_ / "missing").error().code, ENOENT);
  EXPECT_EQ(list_folder_names(folder / "b.txt").error().code, ENOTDIR);
  // A pipe in a folder's place is refused without waiting for a writer.
  EXPECT_FALSE(list_folder_names(make_fifo(dir_ / "pipe")).ok());
}

}  // namespace
}  // namespace velorin
